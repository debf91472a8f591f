import math

import numpy as np
import pytest

from conftest import require_mirvo

mirvo = require_mirvo()

TABLE = (
    "statistic,dims,T,what,prob,value,se,n\n"
    "trace,1,100,mean,,1.0123457,0.0044721,100000\n"
    "trace,1,100,quantile,0.95,3.8414588,0.0123,100000\n"
    "maxeig,2,inf,quantile,0.99,18.1234,,100000\n"
)

# The CSV file of an older version: the trace alone, no statistic column.
TRACE_ONLY_TABLE = "\n".join(line.split(",", 1)[1] for line in TABLE.splitlines()) + "\n"


@pytest.mark.parametrize("as_frame", [True, False])
def test_read_table_gives_the_columns_of_the_csv(tmp_path, as_frame):
    path = tmp_path / "DESIGN.table.csv"
    path.write_text(TABLE)
    table = mirvo.read_table(path, as_frame=as_frame)
    column = (lambda name: table[name].to_numpy()) if as_frame else (lambda name: table[name])
    if as_frame:
        assert list(table.columns) == list(mirvo.TABLE_COLUMNS)
    assert column("statistic").tolist() == ["trace", "trace", "maxeig"]
    assert column("dims").tolist() == [1, 1, 2]
    assert column("T").tolist() == [100.0, 100.0, math.inf]
    assert column("what").tolist() == ["mean", "quantile", "quantile"]
    assert np.isnan(column("prob")[0]) and column("prob")[1] == 0.95
    # Nine significant digits bring a single back unchanged.
    assert np.float32(column("value")[0]) == np.float32(1.0123457)
    assert np.isnan(column("se")[2])
    assert column("n").tolist() == [100000] * 3


def test_read_table_of_an_older_csv_file_gives_the_trace(tmp_path):
    path = tmp_path / "OLD.table.csv"
    path.write_text(TRACE_ONLY_TABLE)
    table = mirvo.read_table(path, as_frame=False)
    assert table["statistic"].tolist() == ["trace"] * 3
    assert table["dims"].tolist() == [1, 1, 2]
    assert table["value"][1] == 3.8414588


@pytest.mark.parametrize("text, reason", [
    ("dims,T,what,value\n1,100,mean,1\n", "line 1 is not the header statistic,dims,T,what,prob,value,se,n"),
    ("statistic,dims,T,what,prob,value,se,n\nlambda,1,100,mean,,1.0,0.1,10\n",
     "line 2: statistic = 'lambda' is neither trace nor maxeig"),
    ("statistic,dims,T,what,prob,value,se,n\ntrace,1,100,mean,,1.0,0.1\n", "line 2 has 7 fields, not 8"),
    ("dims,T,what,prob,value,se,n\n1,100,mean,,1.0,0.1\n", "line 2 has 6 fields, not 7"),
    ("dims,T,what,prob,value,se,n\n1,100,mean,,1.0,0.1,10\n1,x,mean,,1.0,0.1,10\n",
     "line 3 holds a field that is no number"),
    ("dims,T,what,prob,value,se,n\n1,100,median,0.5,1.0,0.1,10\n", "line 2: what = 'median'"),
    ("", "line 1 is not the header"),
])
def test_read_table_refuses_a_file_of_another_form(tmp_path, text, reason):
    path = tmp_path / "BAD.table.csv"
    path.write_text(text)
    with pytest.raises(ValueError, match=reason):
        mirvo.read_table(path)
