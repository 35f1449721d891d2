"""The comparison of a run with its baseline, in the database's views: which
run is the baseline, how rows become identities, and when a finding that
disappeared is resolved and when it was only not looked at."""

import pytest

from quorvel_assess import database, history, paths

from conftest import ACCOUNT

PACKAGE = "history-test"
OTHER_ACCOUNT = "999999999999"


def add_run(db, status="completed", package=PACKAGE, account=ACCOUNT, regions=("eu-west-1", "us-east-1")):
    return db.execute("insert into assessment.run (package, status, account_id, regions, finished_at)"
                      " values (%s, %s, %s, %s, now()) returning run_id",
                      (package, status, account, list(regions))).fetchone()[0]


def add_rows(db, run_id, rows, package=PACKAGE):
    """rows: (control, status, resource, region[, reason[, account]])"""
    with db.cursor() as cursor:
        cursor.executemany(
            "insert into assessment.finding (run_id, position, package, control_id, control_title, severity,"
            " status, reason, resource, region, account_id) values (%s, %s, %s, %s, %s, 'high', %s, %s, %s, %s, %s)",
            [(run_id, i, package, row[0], f"title of {row[0]}", row[1], row[4] if len(row) > 4 else "why",
              row[2], row[3], row[5] if len(row) > 5 else ACCOUNT) for i, row in enumerate(rows)])


def listed(comparison) -> dict:
    """kind -> sorted (control, resource, region, status, previous status)."""
    result = {kind: [] for kind in history.CHANGE_KINDS if kind != "unchanged"}
    for c in comparison.changes:
        result[c.change].append((c.control_id, c.resource, c.region, c.status, c.previous_status))
    return {kind: sorted(rows) for kind, rows in result.items()}


def test_the_first_run_has_nothing_to_compare_with(db):
    run_id = add_run(db)
    add_rows(db, run_id, [("mfa", "alarm", "user/bob", "us-east-1")])
    comparison = history.compare(db, run_id)
    assert comparison.previous_run_id is None and comparison.changes == [] and comparison.counts == {}


def test_the_baseline_is_the_previous_finished_run_of_the_same_package_and_account(db):
    baseline = add_run(db)
    add_run(db, package="another-package")
    add_run(db, account=OTHER_ACCOUNT)
    add_run(db, status="failed")
    add_run(db, status="running")  # cut short: never closed
    add_run(db, account=None)  # could not sign in
    run_id = add_run(db)
    assert history.previous_run(db, run_id) == baseline
    # A run that failed has no comparison of its own.
    assert history.previous_run(db, add_run(db, status="failed")) is None


def test_each_identity_is_new_resolved_changed_or_unchanged(db):
    before = add_run(db)
    add_rows(db, before, [
        ("mfa", "alarm", "user/bob", "us-east-1", "bob has no MFA"),
        ("mfa", "alarm", "user/carol", "us-east-1"),
        ("mfa", "ok", "user/alice", "us-east-1"),
        ("sg", "alarm", "sg-1", "eu-west-1"),
        ("sg", "alarm", "sg-2", "eu-west-1"),
        ("sg", "ok", "sg-3", "eu-west-1"),
    ])
    after = add_run(db)
    add_rows(db, after, [
        ("mfa", "ok", "user/bob", "us-east-1", "bob has MFA"),  # fixed: changed
        # carol deleted: resolved
        ("mfa", "ok", "user/alice", "us-east-1"),  # unchanged
        ("mfa", "alarm", "user/dave", "us-east-1"),  # new
        ("sg", "alarm", "sg-1", "eu-west-1", "port 22"),  # two rows, one identity: still alarm, unchanged
        ("sg", "alarm", "sg-1", "eu-west-1", "port 3389"),
        ("sg", "ok", "sg-2", "us-east-1"),  # same resource, another region: another identity
        ("sg", "alarm", "sg-3", "eu-west-1"),  # regressed
    ])
    comparison = history.compare(db, after)
    assert comparison.previous_run_id == before
    assert listed(comparison) == {
        "new": [("mfa", "user/dave", "us-east-1", "alarm", None), ("sg", "sg-2", "us-east-1", "ok", None)],
        "resolved": [("mfa", "user/carol", "us-east-1", "alarm", "alarm"),
                     ("sg", "sg-2", "eu-west-1", "alarm", "alarm")],
        "changed": [("mfa", "user/bob", "us-east-1", "ok", "alarm"), ("sg", "sg-3", "eu-west-1", "alarm", "ok")],
    }
    assert comparison.counts == {"new": 2, "resolved": 2, "changed": 2, "unchanged": 2}
    bob = next(c for c in comparison.changes if c.resource == "user/bob")
    assert (bob.reason, bob.control_title, bob.severity) == ("bob has MFA", "title of mfa", "high")


def test_rows_of_one_identity_take_the_worst_status_and_every_reason(db):
    run_id = add_run(db)
    add_rows(db, run_id, [("sg", "ok", "sg-1", "eu-west-1", "port 443 is fine"),
                          ("sg", "alarm", "sg-1", "eu-west-1", "port 22 is open"),
                          ("sg", "error", "sg-1", "eu-west-1", "rules unread")])
    rows = db.execute("select status, reason, rows from assessment.finding_identity where run_id = %s",
                      (run_id,)).fetchall()
    assert rows == [("alarm", "port 22 is open\nrules unread\nport 443 is fine", 3)]


def test_a_finding_that_was_not_looked_at_again_is_not_resolved(db):
    before = add_run(db)
    add_rows(db, before, [
        ("s3", "alarm", "bucket-a", "eu-west-1"),
        ("s3", "alarm", "bucket-b", "us-east-1"),
        ("root", "alarm", "arn:aws:::1", ""),  # account-wide
        ("kms", "alarm", "key-1", "eu-west-1"),
        ("retired", "alarm", "thing", "eu-west-1"),
    ])
    # eu-west-1 is no longer assessed; s3's collection failed in us-east-1;
    # root's failed in one region, which leaves an account-wide verdict
    # unknown; the package no longer runs "retired".
    after = add_run(db, regions=("us-east-1",))
    add_rows(db, after, [
        ("s3", "error", "arn:aws:s3:us-east-1:1", "us-east-1", "s3:GetBucketPolicy failed"),
        ("root", "error", "arn:aws:iam:us-east-1:1", "us-east-1", "iam:GetAccountSummary failed"),
        ("kms", "ok", "key-2", "us-east-1"),
    ])
    comparison = history.compare(db, after)
    changed = {c.resource: c for c in comparison.of("changed")}
    assert sorted(changed) == ["arn:aws:::1", "bucket-a", "bucket-b", "key-1", "thing"], listed(comparison)
    assert comparison.of("resolved") == []
    assert (changed["bucket-b"].status, changed["bucket-b"].previous_status) == ("error", "alarm")
    assert changed["arn:aws:::1"].status == "error"
    # bucket-a: the control gave errors, but only in us-east-1; its region was not assessed.
    for resource, fragment in (("bucket-b", "could not read"), ("bucket-a", "region eu-west-1 was not assessed"),
                               ("key-1", "region eu-west-1 was not assessed"), ("thing", "no result of the control")):
        assert fragment in changed[resource].reason and "Last status: alarm" in changed[resource].reason, \
            changed[resource]
    assert changed["thing"].status == "skip"


def test_a_finding_in_a_region_a_policy_now_shuts_is_not_resolved(db):
    before = add_run(db)
    add_rows(db, before, [("s3", "alarm", "bucket-a", "eu-west-1"), ("s3", "alarm", "bucket-b", "us-east-1")])
    after = add_run(db)
    add_rows(db, after, [("region_excluded", "info", "arn:aws::eu-west-1:1", "eu-west-1", "shut by a policy"),
                         ("s3", "ok", "bucket-c", "us-east-1")])
    comparison = history.compare(db, after)
    assert listed(comparison)["resolved"] == [("s3", "bucket-b", "us-east-1", "alarm", "alarm")]
    (shut,) = [c for c in comparison.of("changed") if c.resource == "bucket-a"]
    assert shut.status == "skip" and "region eu-west-1 was not assessed" in shut.reason, shut


def test_an_error_elsewhere_does_not_hold_back_a_real_resolution(db):
    before = add_run(db)
    add_rows(db, before, [("s3", "alarm", "bucket-a", "eu-west-1")])
    after = add_run(db)
    add_rows(db, after, [("s3", "error", "arn:aws:s3:us-east-1:1", "us-east-1"),
                         ("s3", "ok", "bucket-c", "eu-west-1")])
    assert listed(history.compare(db, after))["resolved"] == [("s3", "bucket-a", "eu-west-1", "alarm", "alarm")]


@pytest.fixture
def renamed(db, monkeypatch):
    monkeypatch.setattr(history, "RENAMED_CONTROLS", {"s3_public_old": "s3_public_mid", "s3_public_mid": "s3_public"})
    history.install(db)
    yield
    monkeypatch.undo()
    history.install(db)


def test_a_renamed_control_carries_on_under_its_new_id(db, renamed):
    before = add_run(db)
    add_rows(db, before, [("s3_public_old", "alarm", "bucket-a", "eu-west-1"),
                          ("s3_public_old", "alarm", "bucket-b", "eu-west-1")])
    after = add_run(db)
    add_rows(db, after, [("s3_public", "alarm", "bucket-a", "eu-west-1"), ("s3_public", "ok", "bucket-b", "eu-west-1")])
    comparison = history.compare(db, after)
    assert listed(comparison) == {"new": [], "resolved": [],
                                  "changed": [("s3_public", "bucket-b", "eu-west-1", "ok", "alarm")]}
    assert comparison.counts["unchanged"] == 1


def test_the_reader_login_reads_the_comparison(db):
    before = add_run(db)
    add_rows(db, before, [("mfa", "alarm", "user/bob", "us-east-1")])
    after = add_run(db)
    add_rows(db, after, [("mfa", "ok", "user/bob", "us-east-1")])
    with database.connect(role=paths.READER_ROLE, autocommit=True) as reader:
        assert listed(history.compare(reader, after))["changed"] == [("mfa", "user/bob", "us-east-1", "ok", "alarm")]
        for table in ("exception", "accepted_finding", "control_rename"):
            reader.execute(f"select * from assessment.{table}").fetchall()


def test_chains_of_renames_lead_to_the_newest_id():
    assert history.normalised_renames({"a": "b", "b": "c", "x": "y", "loop1": "loop2", "loop2": "loop1"}) == \
        {"a": "c", "b": "c", "x": "y", "loop1": "loop1", "loop2": "loop2"}
