import csv
import io

import pytest

from quorvel_assess.findings import COLUMNS, Finding
from quorvel_assess.report import csv_text, neutralise


def finding(**overrides):
    values = dict(package="aws-top-10", control_id="c1", control_title="Title", severity="high", status="alarm",
                  reason="r", resource="arn:aws:ec2:eu-west-1:123456789012:security-group/sg-1",
                  region="eu-west-1", account_id="123456789012")
    values.update(overrides)
    return Finding(**values)


def test_header_is_the_reports_contract():
    assert csv_text([]) == "package,control_id,control_title,severity,status,reason,resource,region,account_id\r\n"
    assert COLUMNS == ("package", "control_id", "control_title", "severity", "status", "reason", "resource",
                       "region", "account_id")


@pytest.mark.parametrize("text, written", [
    ('say "hi", then leave', '"say ""hi"", then leave"'),
    ("two\nlines", '"two\nlines"'),
    ("plain", "plain"),
    ("comma,inside", '"comma,inside"'),
])
def test_rfc4180_quoting(text, written):
    line = csv_text([finding(reason=text)]).split("\r\n", 1)[1]
    assert f",{written}," in line


@pytest.mark.parametrize("cell, expected", [
    ("=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"),
    ("+1+2", "'+1+2"),
    ("-2+3", "'-2+3"),
    ("@SUM(A1)", "'@SUM(A1)"),
    ("\tcmd", "'\tcmd"),
    ("\rcmd", "'\rcmd"),
    ("a=1", "a=1"),
    ("", ""),
    ("sg-0abc (web)", "sg-0abc (web)"),
])
def test_formula_triggers_are_neutralised(cell, expected):
    assert neutralise(cell) == expected


def test_account_text_round_trips_through_a_csv_reader():
    hostile = '=cmd|"/c calc"!A1, with "quotes"\nand a newline'
    rows = list(csv.reader(io.StringIO(csv_text([finding(reason=hostile, resource="@evil")]), newline="")))
    assert rows[1][COLUMNS.index("reason")] == "'" + hostile
    assert rows[1][COLUMNS.index("resource")] == "'@evil"
    assert len(rows) == 2
