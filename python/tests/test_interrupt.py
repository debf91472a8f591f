import os
import signal
import threading
import time

import pytest

from conftest import require_mirvo

mirvo = require_mirvo()


def thread_count():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals reach the main thread")
@pytest.mark.parametrize("threads", [1, None], ids=["one thread", "every core"])
def test_ctrl_c_stops_a_long_simulation_with_keyboard_interrupt(tmp_path, monkeypatch, threads):
    monkeypatch.chdir(tmp_path)
    # Minutes of work on one core: a run that went on to its end would hold
    # the test far beyond the interrupt.
    design = mirvo.Design(unrestricted=["constant"], restricted=["linear"], conditional=2)
    before = thread_count()
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            design.simulate(15, 800, 1_000_000, threads=threads)
    finally:
        timer.cancel()
        timer.join()
    # Reported, not judged: the time from the start to the interrupt's arrival.
    print(f"stopped {time.monotonic() - started:.3f} s after the start, the signal came at 0.3 s")
    # The workers are joined before the exception leaves, and nothing was
    # written anywhere.
    assert thread_count() == before
    assert list(tmp_path.iterdir()) == []
    # The module runs the next job as if nothing had happened.
    assert design.simulate(15, 50, 20).shape == (20,)
