import math

import numpy as np
import pytest

from conftest import require_mirvo

mirvo = require_mirvo()

TABLE = (
    "dims,T,what,prob,value,se,n\n"
    "1,100,mean,,1.0123457,0.0044721,100000\n"
    "1,100,quantile,0.95,3.8414588,0.0123,100000\n"
    "2,inf,quantile,0.99,18.1234,,100000\n"
)


@pytest.mark.parametrize("as_frame", [True, False])
def test_read_table_gives_the_columns_of_the_csv(tmp_path, as_frame):
    path = tmp_path / "DESIGN.table.csv"
    path.write_text(TABLE)
    table = mirvo.read_table(path, as_frame=as_frame)
    column = (lambda name: table[name].to_numpy()) if as_frame else (lambda name: table[name])
    if as_frame:
        assert list(table.columns) == list(mirvo.TABLE_COLUMNS)
    assert column("dims").tolist() == [1, 1, 2]
    assert column("T").tolist() == [100.0, 100.0, math.inf]
    assert column("what").tolist() == ["mean", "quantile", "quantile"]
    assert np.isnan(column("prob")[0]) and column("prob")[1] == 0.95
    # Nine significant digits bring a single back unchanged.
    assert np.float32(column("value")[0]) == np.float32(1.0123457)
    assert np.isnan(column("se")[2])
    assert column("n").tolist() == [100000] * 3


@pytest.mark.parametrize("text, reason", [
    ("dims,T,what,value\n1,100,mean,1\n", "line 1 is not the header dims,T,what,prob,value,se,n"),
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
