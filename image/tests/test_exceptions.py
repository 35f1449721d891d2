"""The accepted-risks file: its patterns, its faults (each named by file and
line, and voiding the whole file), and what applying it does to a run's rows."""

import os
from datetime import date

import pytest

from quorvel_assess import exceptions
from quorvel_assess.exceptions import glob_match
from quorvel_assess.findings import Finding

TODAY = date(2026, 3, 10)
PACKAGE_CONTROLS = ["s3_bucket_policy_not_public", "iam_user_console_mfa", "ec2_sg_open"]
KNOWN_CONTROLS = set(PACKAGE_CONTROLS) | {"rds_instance_encrypted"}


@pytest.mark.parametrize("pattern, text, expected", [
    ("arn:aws:s3:::www-*", "arn:aws:s3:::www-example-com", True),
    ("arn:aws:s3:::www-*", "arn:aws:s3:::WWW-example-com", False),  # case-sensitive
    ("arn:aws:s3:::www-*", "xarn:aws:s3:::www-a", False),  # anchored at the start
    ("*-logs", "arn:aws:s3:::team-logs-old", False),  # and at the end
    ("arn:aws:iam::*:role/*", "arn:aws:iam::111122223333:role/path/break-glass", True),  # * crosses / and :
    ("s3_?ucket*", "s3_bucket_policy_not_public", True),
    ("s3_?ucket*", "s3__ucket", True),
    ("s3_?ucket*", "s3_ucket", False),  # ? is exactly one character
    ("eu-west-[12]", "eu-west-2", True),
    ("eu-west-[12]", "eu-west-3", False),
    ("eu-west-[!12]", "eu-west-3", True),
    ("us-[a-f]*", "us-east-1", True),
    ("us-[a-f]*", "us-gov-west-1", False),
    ("a[]]b", "a]b", True),  # ] first in a set is itself
    ("100%_done", "100%_done", True),  # LIKE's wildcards are plain characters here
    ("100%_done", "100x_done", False),
    ("a.c", "abc", False),  # so are a regular expression's
    ("(a|b)+", "(a|b)+", True),
    ("*", "", True),
    ("", "", True),
    ("", "x", False),
    ("*a*a*a*a*a*a*a*a*b", "a" * 3000, False),  # no exponential backtracking on hostile input
])
def test_patterns_match_whole_texts_by_the_documented_rules(pattern, text, expected):
    assert glob_match(pattern, text) is expected


@pytest.mark.parametrize("pattern, problem", [
    ("arn:aws:s3:::[abc", "not closed"),
    ("[z-a]", "backwards"),
    ("x" * 3000, "longer than"),
])
def test_a_pattern_that_cannot_be_read_is_refused(pattern, problem):
    with pytest.raises(exceptions.PatternError, match=problem):
        glob_match(pattern, "anything")


GOOD_ENTRY = """
[[exception]]
control = "s3_bucket_policy_not_public"
resource = "arn:aws:s3:::www-*"
reason = "Public website content"
owner = "web-team@example.com"
expires = 2027-06-30
"""


def test_a_well_formed_file_gives_its_entries_with_their_lines():
    text = "# accepted risks\n" + GOOD_ENTRY + """
[[exception]]
control = "iam_*"
resource = "arn:aws:iam::*:user/break-glass"
region = "us-east-1"
account = "111122223333"
reason = "Break-glass user"
owner = "secops"
expires = 2026-12-31
"""
    parsed = exceptions.parse(text)
    assert parsed.problem is None and parsed.present
    first, second = parsed.entries
    assert (first.line, first.control, first.region, first.account, first.expires) == \
        (3, "s3_bucket_policy_not_public", "*", "*", date(2027, 6, 30))
    assert (second.line, second.region, second.account, second.owner) == (10, "us-east-1", "111122223333", "secops")


# (what is wrong, the file's text, what the one problem must say)
MALFORMED = [
    ("not TOML", GOOD_ENTRY + "\nexpires = = 3\n", "not valid TOML: line 9"),
    ("a quoted date", GOOD_ENTRY.replace("2027-06-30", '"2027-06-30"'), "line 7: expires must be a date"),
    ("a date and time", GOOD_ENTRY.replace("2027-06-30", "2027-06-30T10:00:00"), "line 7: expires must be a date"),
    ("no owner", GOOD_ENTRY.replace('owner = "web-team@example.com"\n', ""), "line 2: owner is missing"),
    ("no reason", GOOD_ENTRY.replace('"Public website content"', '"  "'), "line 5: reason must be non-empty"),
    ("no expiry", GOOD_ENTRY.replace("expires = 2027-06-30\n", ""), "line 2: expires is missing"),
    ("no resource", GOOD_ENTRY.replace('resource = "arn:aws:s3:::www-*"\n', ""), "line 2: resource is missing"),
    ("a misspelt key that would widen the entry", GOOD_ENTRY + 'regoin = "eu-west-1"\n',
     "line 8: unknown key 'regoin'"),
    ("a pattern that cannot be read", GOOD_ENTRY.replace("www-*", "www-[a"), "line 4: the resource pattern"),
    ("a number for a pattern", GOOD_ENTRY + "account = 111122223333\n", "line 8: account must be non-empty text"),
    ("an unknown top-level key", "owner = 'me'\n" + GOOD_ENTRY, "line 1: unknown top-level key 'owner'"),
]


@pytest.mark.parametrize("label, text, expected", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_a_malformed_file_names_the_file_and_the_line_and_voids_every_entry(label, text, expected):
    parsed = exceptions.parse(text + GOOD_ENTRY)
    assert parsed.entries == [], label
    assert parsed.problem.startswith(exceptions.DISPLAY_NAME), parsed.problem
    assert expected in parsed.problem, parsed.problem


def test_every_fault_of_a_file_is_named_in_its_one_problem():
    text = GOOD_ENTRY.replace("2027-06-30", '"soon"') + GOOD_ENTRY.replace('owner = "web-team@example.com"\n', "")
    problem = exceptions.parse(text).problem
    assert "line 7: expires must be a date" in problem and "line 9: owner is missing" in problem, problem


def test_a_file_that_is_not_a_regular_file_is_a_problem_not_a_hang(tmp_path):
    fifo = tmp_path / "exceptions.toml"
    os.mkfifo(fifo)
    loaded = exceptions.load(fifo)
    assert loaded.present and "not a regular file" in loaded.problem, loaded
    assert exceptions.load(tmp_path / "absent.toml") == exceptions.ExceptionsFile()
    binary = tmp_path / "binary.toml"
    binary.write_bytes(b"\xff\xfe[[exception]]")
    assert "not UTF-8" in exceptions.load(binary).problem


# --- applying entries -----------------------------------------------------------

def finding(control_id, status, resource, region="eu-west-1", reason="the reason", account="111122223333"):
    return Finding("pkg", control_id, f"title of {control_id}", "high", status, reason, resource, region, account)


def entry(control="s3_bucket_policy_not_public", resource="arn:aws:s3:::www-*", expires=date(2027, 6, 30),
          line=3, **more):
    return exceptions.Entry(line=line, control=control, resource=resource, reason="Public website content",
                            owner="web-team@example.com", expires=expires, **more)


def apply(findings, *entries):
    return exceptions.apply(findings, exceptions.ExceptionsFile(present=True, entries=list(entries)), TODAY,
                            "pkg", "111122223333", PACKAGE_CONTROLS, KNOWN_CONTROLS)


def test_a_current_entry_accepts_the_alarms_it_matches_and_only_them():
    findings = [
        finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::www-example", reason="Principal * may read"),
        finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::records"),  # another resource
        finding("s3_bucket_policy_not_public", "ok", "arn:aws:s3:::www-ok"),  # not an alarm
        finding("s3_bucket_policy_not_public", "error", "arn:aws:s3:::www-unread"),  # errors are never accepted
        finding("iam_user_console_mfa", "alarm", "arn:aws:s3:::www-example"),  # another control
    ]
    outcome = apply(findings, entry())
    statuses = [(f.resource, f.status) for f in outcome.findings]
    assert statuses == [("arn:aws:s3:::www-example", "skip"), ("arn:aws:s3:::records", "alarm"),
                        ("arn:aws:s3:::www-ok", "ok"), ("arn:aws:s3:::www-unread", "error"),
                        ("arn:aws:s3:::www-example", "alarm")]
    accepted = outcome.findings[0]
    assert accepted.reason.startswith("Accepted risk"), accepted.reason
    for part in ("web-team@example.com", "2027-06-30", "line 3", "Public website content",
                 "Original finding: alarm: Principal * may read"):
        assert part in accepted.reason, accepted.reason
    assert outcome.acceptances == [exceptions.Acceptance(0, 1, 3, "Principal * may read")]
    assert [(o.state, o.alarms) for o in outcome.entries] == [(exceptions.IN_FORCE, 1)]


def test_an_entry_is_in_force_through_its_expiry_date_and_expired_the_day_after():
    alarm = finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::www-example", reason="Principal * may read")
    on_the_day = apply([alarm], entry(expires=TODAY))
    assert on_the_day.findings[0].status == "skip"
    lapsed = apply([alarm], entry(expires=date(2026, 3, 9)))
    row = lapsed.findings[0]
    assert row.status == "alarm" and row.reason.startswith("Principal * may read"), row
    assert "expired on 2026-03-09" in row.reason and "web-team@example.com" in row.reason, row.reason
    assert [(o.state, o.alarms) for o in lapsed.entries] == [(exceptions.EXPIRED, 1)]
    assert lapsed.acceptances == []


def test_a_current_entry_wins_over_an_expired_one_for_the_same_alarm():
    alarm = finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::www-example")
    outcome = apply([alarm], entry(expires=date(2025, 1, 1), line=3), entry(line=10, resource="*"))
    assert outcome.findings[0].status == "skip" and "line 10" in outcome.findings[0].reason
    assert [o.state for o in outcome.entries] == [exceptions.EXPIRED, exceptions.IN_FORCE]


def test_region_and_account_narrow_an_entry():
    in_eu = finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::www-a", region="eu-west-1")
    in_us = finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::www-a", region="us-east-1")
    other_account = finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::www-a", account="999999999999")
    outcome = apply([in_eu, in_us, other_account], entry(region="eu-*", account="111122223333"))
    assert [f.status for f in outcome.findings] == ["skip", "alarm", "alarm"]


def test_an_entry_that_matches_no_alarm_is_stale_and_says_so_in_an_info_row():
    findings = [finding("s3_bucket_policy_not_public", "ok", "arn:aws:s3:::www-example")]
    outcome = apply(findings, entry(), entry(control="no_such_control", line=12))
    assert [o.state for o in outcome.entries] == [exceptions.STALE, exceptions.STALE]
    stale = outcome.findings[1:]
    assert [(f.control_id, f.status, f.resource) for f in stale] == \
        [(exceptions.FILE_CONTROL_ID, "info", exceptions.DISPLAY_NAME)] * 2
    assert "line 3" in stale[0].reason and "fixed or gone" in stale[0].reason, stale[0].reason
    assert "line 12" in stale[1].reason and "names no control of any package" in stale[1].reason, stale[1].reason


def test_entries_that_cannot_be_judged_here_are_not_called_stale():
    findings = [finding("s3_bucket_policy_not_public", "error", "arn:aws:s3:eu-west-1:111122223333")]
    outcome = apply(findings, entry(), entry(control="rds_*", line=12))
    # Its control could not be read this run; the other belongs to another package.
    assert [o.state for o in outcome.entries] == [exceptions.UNVERIFIED, exceptions.OTHER_PACKAGE]
    assert outcome.findings == findings


def test_a_malformed_file_gives_one_error_row_and_accepts_nothing():
    alarm = finding("s3_bucket_policy_not_public", "alarm", "arn:aws:s3:::www-example")
    broken = exceptions.parse(GOOD_ENTRY.replace("2027-06-30", '"2027-06-30"'))
    outcome = exceptions.apply([alarm], broken, TODAY, "pkg", "111122223333", PACKAGE_CONTROLS, KNOWN_CONTROLS)
    assert outcome.findings[0] == alarm
    (row,) = outcome.findings[1:]
    assert (row.control_id, row.status, row.resource) == ("exceptions.toml", "error", exceptions.DISPLAY_NAME)
    assert "line 7" in row.reason and "as if there were no exceptions file" in row.reason, row.reason
    assert outcome.acceptances == [] and outcome.entries == []


def test_every_control_of_every_package_is_known(tmp_path):
    (tmp_path / "one").mkdir()
    (tmp_path / "one" / "package.toml").write_text('[[control]]\nid = "a"\n[[control]]\nid = "b"\n')
    (tmp_path / "two").mkdir()
    (tmp_path / "two" / "package.toml").write_text('[[control]]\nid = "c"\n')
    (tmp_path / "broken").mkdir()
    (tmp_path / "broken" / "package.toml").write_text("[[control]\n")
    assert exceptions.known_control_ids(tmp_path) == {"a", "b", "c"}
