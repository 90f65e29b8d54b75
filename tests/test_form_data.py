"""Reading the saved strategy form and turning it into numbers and a progression."""

import json

import pytest

FLOAT_FIB = [1.0, 1.0, 2.0, 3.0, 5.0, 8.0, 13.0, 21.0]
INT_FIB = [1, 1, 2, 3, 5, 8, 13, 21]
ABSENT = object()


def form(key, value):
    return {} if value is ABSENT else {key: value}


@pytest.mark.parametrize("value, numbers", [
    (ABSENT, []),
    ("8,11,17", [8, 11, 17]),
    ("8; 11; 17", [8, 11, 17]),
    ("8,11,", [8, 11]),
    ("8,,11", [8, 11]),
    ("08,11", [8, 11]),
    ("8,11,x", [8, 11]),
    ("8 11 17", []),
    ("37,5,5,-1,36,0", [5, 36, 0]),
    ("[8, 11, 'x']", [11]),
    ("8.9, 11", [8, 11]),
    (["8", "11"], [8, 11]),
    ("", []),
    (None, []),
    ("{8, 11}", []),
    ("8", [8]),
    ([8.7, True, "  12 "], [8, 1, 12]),
    ((3, 3, 40), [3]),
])
def test_numbers(orvane, value, numbers):
    got, progression = orvane.process_orvane_data(form("orvane_numbers", value))
    assert got == numbers and all(type(n) is int for n in got)
    assert progression == FLOAT_FIB and all(type(p) is float for p in progression)


@pytest.mark.parametrize("value, progression", [
    (ABSENT, FLOAT_FIB),
    ("", INT_FIB),
    ("[]", INT_FIB),
    ([], INT_FIB),
    (" ; ", INT_FIB),
    ("2,4,6", [2.0, 4.0, 6.0]),
    ("2,4,6,", [2.0, 4.0, 6.0]),
    ("2;4;6", [2.0, 4.0, 6.0]),
    ("2,,4", [2.0, 4.0]),
    ("5", [5.0]),
    ([2, "3.5"], [2.0, 3.5]),
])
def test_progression(orvane, value, progression):
    numbers, got = orvane.process_orvane_data(form("orvane_progression", value))
    assert numbers == []
    assert got == progression
    assert [type(p) for p in got] == [type(p) for p in progression]


@pytest.mark.parametrize("value", ["2, x, 6", "1 2 3", None])
def test_progression_that_no_reading_understands_raises(orvane, value):
    with pytest.raises(ValueError):
        orvane.process_orvane_data({"orvane_progression": value})


def test_result_is_new_each_call(orvane):
    a = orvane.process_orvane_data({"orvane_progression": ""})
    b = orvane.process_orvane_data({"orvane_progression": ""})
    assert a == b and a[1] is not b[1]
    a[1].append(99)
    assert orvane.process_orvane_data({"orvane_progression": ""})[1] == INT_FIB


@pytest.mark.parametrize("data", [None, [1, 2], "orvane_numbers"])
def test_data_without_get(orvane, data):
    with pytest.raises(AttributeError):
        orvane.process_orvane_data(data)


def test_any_mapping_with_get_is_read(orvane):
    class Form:
        def get(self, key, default):
            return {"orvane_numbers": "1;2"}.get(key, default)

    assert orvane.process_orvane_data(Form()) == [[1, 2], FLOAT_FIB]


def test_only_exception_family_falls_back(orvane):
    class Stop(BaseException):
        pass

    class Bad:
        def __int__(self):
            raise Stop

    with pytest.raises(Stop):
        orvane.process_orvane_data({"orvane_numbers": [Bad()]})


@pytest.mark.parametrize("content, parsed", [
    ("{}", {}),
    (json.dumps({"orvane_numbers": "1,2", "x": [1]}), {"orvane_numbers": "1,2", "x": [1]}),
    ("[1, 2]", [1, 2]),
])
def test_read_data_from_file(orvane, tmp_path, content, parsed):
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    assert orvane.read_data_from_file(str(path)) == parsed


def test_empty_file_is_none_and_the_empty_dict_gives_defaults(orvane, tmp_path):
    path = tmp_path / "form_data.txt"
    path.write_bytes(b"")
    assert orvane.read_data_from_file(str(path)) is None
    path.write_text("{}")
    assert orvane.process_orvane_data(orvane.read_data_from_file(str(path))) == [[], FLOAT_FIB]


@pytest.mark.parametrize("content", ["\n", "   ", "{oops"])
def test_unparsable_file_raises_the_parser_error(orvane, tmp_path, content):
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    with pytest.raises(json.JSONDecodeError):
        orvane.read_data_from_file(str(path))


def test_missing_file(orvane, tmp_path):
    with pytest.raises(FileNotFoundError):
        orvane.read_data_from_file(str(tmp_path / "nope.txt"))


def test_file_is_closed_also_when_parsing_fails(orvane, tmp_path, monkeypatch):
    opened = []
    real_open = open

    def tracking_open(*args, **kwargs):
        f = real_open(*args, **kwargs)
        opened.append(f)
        return f

    import builtins
    monkeypatch.setattr(builtins, "open", tracking_open)
    path = tmp_path / "form_data.txt"
    path.write_text("{bad")
    with pytest.raises(ValueError):
        orvane.read_data_from_file(str(path))
    path.write_text("{}")
    orvane.read_data_from_file(str(path))
    assert len(opened) == 2 and all(f.closed for f in opened)
