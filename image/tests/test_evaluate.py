"""The evaluation around a control's query: error, skip and info rows, and
queries that misbehave. The inventory is written directly here; the
collectors have their own tests."""

from pathlib import Path

import pytest

from quorvel_assess import evaluate, inventory, packages
from quorvel_assess.collect import Collection, CollectionError
from quorvel_assess.collectors import registry
from quorvel_assess.session import CredentialProblem

from conftest import ACCOUNT

SG = "aws_ec2_security_group"


def control(query=None, **fields):
    values = dict(id="c", title="T", severity="high", tables=(SG,), query=query)
    values.update(fields)
    return packages.Control(**values)


def context(errors=(), regions=("eu-west-1", "us-east-1"), control_list=()):
    package = packages.Package(name="pk", directory=Path("/mods/pk"), controls=list(control_list))
    return evaluate.Context(package=package, account_id=ACCOUNT,
                            collection=Collection(tables=[], regions=list(regions), home_region="us-east-1",
                                                  errors=list(errors)))


@pytest.fixture
def groups(db):
    """Two security groups in the inventory: sg-1 in eu-west-1, sg-2 in us-east-1."""
    table = registry()[SG]
    inventory.create_staging(db, [table])
    for region, group_id in (("eu-west-1", "sg-1"), ("us-east-1", "sg-2")):
        inventory.write_rows(db, table, ACCOUNT, region, [{"group_id": group_id, "arn": f"arn:{group_id}",
                                                            "group_name": "g", "ip_permissions": []}])
    inventory.swap_in(db, [table])
    return db


VERDICT = f"select arn as resource, case when group_id = 'sg-1' then 'alarm' else 'ok' end as status, " \
          f"'because' as reason, region, account_id from {SG}"


def statuses(findings):
    return sorted((f.status, f.resource) for f in findings)


def test_query_rows_become_findings(groups, reader):
    findings = evaluate.evaluate_control(reader, context(), control(VERDICT))
    assert statuses(findings) == [("alarm", "arn:sg-1"), ("ok", "arn:sg-2")]
    assert {f.account_id for f in findings} == {ACCOUNT}
    assert all(f.package == "pk" and f.control_id == "c" and f.severity == "high" for f in findings)


def test_a_failed_region_gives_an_error_row_and_the_other_regions_still_count(groups, reader):
    denied = CollectionError(SG, "eu-west-1", "DescribeSecurityGroups", "UnauthorizedOperation", "not allowed")
    findings = evaluate.evaluate_control(reader, context([denied]), control(VERDICT))
    errors = [f for f in findings if f.status == "error"]
    assert len(errors) == 1
    assert "ec2:DescribeSecurityGroups" in errors[0].reason and "UnauthorizedOperation" in errors[0].reason
    assert errors[0].region == "eu-west-1"
    assert ("ok", "arn:sg-2") in statuses(findings)


def test_a_failed_resource_replaces_its_verdict_by_an_error(groups, reader):
    failed = CollectionError(SG, "eu-west-1", "GetSomething", "AccessDenied", "no", resource="arn:sg-1")
    findings = evaluate.evaluate_control(reader, context([failed]), control(VERDICT))
    assert statuses(findings) == [("error", "arn:sg-1"), ("ok", "arn:sg-2")]


def test_a_failed_region_listing_shows_on_regional_controls(groups, reader):
    listing = CollectionError("aws_region", "us-east-1", "DescribeRegions", "AccessDenied", "no")
    findings = evaluate.evaluate_control(reader, context([listing]), control(VERDICT))
    assert any(f.status == "error" and "ec2:DescribeRegions" in f.reason for f in findings)


def test_nothing_to_evaluate_is_one_skip_row(groups, reader):
    findings = evaluate.evaluate_control(reader, context(), control(VERDICT + " where false"))
    assert [f.status for f in findings] == ["skip"]
    assert "2 assessed regions" in findings[0].reason
    custom = evaluate.evaluate_control(reader, context(), control(VERDICT + " where false", skip_reason="None here."))
    assert custom[0].reason == "None here."


def test_a_manual_control_is_one_info_row(groups, reader):
    findings = evaluate.evaluate_control(reader, context(), control(None, manual="Review the runbooks."))
    assert [(f.status, f.reason) for f in findings] == [("info", "Review the runbooks.")]


@pytest.mark.parametrize("query, reason", [
    ("select nonsense from nowhere", "query failed"),
    (f"select arn as resource from {SG}", "lacks status, reason, region, account_id"),
    (f"select arn as resource, 'maybe' as status, '' as reason, region, account_id from {SG}", "'maybe'"),
    ("select pg_sleep(0) as resource, 1/0 as status", "query failed: division by zero"),
])
def test_a_broken_query_gives_error_rows_not_a_crash(groups, reader, query, reason):
    findings = evaluate.evaluate_control(reader, context(), control(query))
    assert findings and all(f.status == "error" for f in findings)
    assert reason in findings[0].reason


FINE = f"select arn as resource, 'ok' as status, '' as reason, region, account_id from {SG}"
NOT_READ_ONLY = "not a single read-only query"
# PostgreSQL refuses a prepared statement of several commands before any runs.
SEVERAL = f"{NOT_READ_ONLY} (cannot insert multiple commands into a prepared statement)"


@pytest.mark.parametrize("query, reason", [
    # The body closes the wrapper, ends the transaction and adds statements
    # of its own: refused whole, as more than one statement.
    pytest.param(f"{FINE}) q; commit; delete from assessment.finding; drop table if exists {SG}; "
                 f"select * from (select 1", SEVERAL, id="closes-the-wrapper"),
    # A semicolon inside the wrapper is no statement of its own.
    pytest.param(f"select 1; delete from {SG}", 'syntax error at or near ";"', id="semicolon-inside-the-wrapper"),
    pytest.param(f"{FINE}; reset role", 'syntax error at or near ";"', id="trailing-reset-role"),
    pytest.param(f"{FINE}) q; begin read write; select lo_from_bytea(0, 'x'::bytea); commit; select * from (select 1",
                 SEVERAL, id="read-write-transaction-of-its-own"),
    # One statement that calls a function that writes or holds something.
    pytest.param("select nextval('assessment.run_run_id_seq')::text as resource, 'ok' as status, '' as reason, "
                 "'' as region, '' as account_id", NOT_READ_ONLY, id="takes-a-sequence-value"),
    pytest.param("select lo_from_bytea(0, 'x'::bytea)::text as resource, 'ok' as status, '' as reason, "
                 "'' as region, '' as account_id", NOT_READ_ONLY, id="creates-a-large-object"),
    pytest.param("select pg_advisory_lock(4242)::text as resource, 'ok' as status, '' as reason, "
                 "'' as region, '' as account_id", NOT_READ_ONLY, id="takes-an-advisory-lock"),
    pytest.param(f"delete from {SG} returning arn as resource, 'ok' as status, '' as reason, region, account_id",
                 "query failed", id="delete-returning"),
])
def test_a_query_cannot_change_anything(groups, reader, query, reason):
    run_id = groups.execute("insert into assessment.run (package) values ('pk') returning run_id").fetchone()[0]
    groups.execute("insert into assessment.finding (run_id, position, package, control_id, control_title, severity,"
                   " status, reason, resource, region, account_id) values (%s, 0, 'pk', 'c', 'T', 'high', 'ok', '',"
                   " '', '', '')", (run_id,))
    findings = evaluate.evaluate_control(reader, context(), control(query))
    shown = [(f.status, f.reason) for f in findings]
    assert [f.status for f in findings] == ["error"] and reason in findings[0].reason, shown
    assert groups.execute(f"select count(*) from {SG}").fetchone()[0] == 2, shown
    assert groups.execute("select count(*) from assessment.finding").fetchone()[0] == 1, shown
    assert groups.execute("select count(*) from pg_largeobject_metadata").fetchone()[0] == 0, shown
    assert groups.execute("select count(*) from pg_locks where locktype = 'advisory'").fetchone()[0] == 0, shown
    # The reader's connection is still good for the next control.
    assert statuses(evaluate.evaluate_control(reader, context(), control(VERDICT))) == [
        ("alarm", "arn:sg-1"), ("ok", "arn:sg-2")]


def test_a_query_runs_only_on_the_readers_own_login(groups):
    with pytest.raises(ValueError, match="runs as quorvel"):
        evaluate.evaluate_control(groups, context(), control(VERDICT))


def test_a_malformed_control_and_a_bad_manifest_are_error_rows(groups):
    broken = control(VERDICT, problem="tables must be a non-empty list")
    findings = evaluate.evaluate(groups, context(control_list=[broken, control(VERDICT, id="fine")]))
    assert findings[0].status == "error" and "malformed" in findings[0].reason
    assert {f.status for f in findings[1:]} == {"ok", "alarm"}
    bad = packages.Package(name="pk", directory=Path("/mods/pk"), problem="package.toml cannot be read: line 1")
    only = evaluate.evaluate(groups, evaluate.Context(package=bad))
    assert [(f.control_id, f.status) for f in only] == [("package.toml", "error")]


def test_a_credential_problem_is_an_error_row_that_says_how_to_fix_it(groups, reader):
    ctx = context()
    ctx.credential_problem = CredentialProblem("The profile \"x\" is not in ~/.aws/config.", "check the name.")
    findings = evaluate.evaluate_control(reader, ctx, control(VERDICT))
    assert [f.status for f in findings] == ["error"]
    assert "is not in ~/.aws/config" in findings[0].reason and "Fix: check the name." in findings[0].reason


@pytest.mark.parametrize("failed_table, region, hidden", [
    # A regional table that failed in one region hides that region's verdicts.
    ("aws_vpc", "eu-west-1", {"arn:sg-1"}),
    # A global table that failed hides every verdict.
    ("aws_iam_account_summary", "us-east-1", {"arn:sg-1", "arn:sg-2"}),
])
def test_a_verdict_resting_on_a_failed_table_gives_way_to_the_error(groups, reader, failed_table, region, hidden):
    failure = CollectionError(failed_table, region, "DescribeThings", "AccessDenied", "no")
    two_tables = control(VERDICT, tables=(SG, failed_table))
    findings = evaluate.evaluate_control(reader, context([failure]), two_tables)
    verdicts = {f.resource for f in findings if f.status in ("ok", "alarm")}
    assert verdicts == {"arn:sg-1", "arn:sg-2"} - hidden
    assert [f.status for f in findings if f.status == "error"] == ["error"]


def account_wide(status):
    return (f"select 'arn:aws:cloudtrail::1' as resource, '{status}' as status, 'the verdict' as reason, "
            f"'' as region, account_id from {SG} limit 1")


@pytest.mark.parametrize("mode, status, stands", [
    # Without a setting, any unread region leaves an account-wide verdict open.
    ("", "alarm", False),
    ("", "ok", False),
    # "any": one region's witness proves ok; the unread region might hold one.
    ("any", "ok", True),
    ("any", "alarm", False),
    # "every": one region's breach proves alarm; the unread region might hold one.
    ("every", "alarm", True),
    ("every", "ok", False),
])
def test_an_account_wide_verdict_stands_only_where_the_regions_read_prove_it(groups, reader, mode, status, stands):
    failure = CollectionError(SG, "eu-west-1", "DescribeSecurityGroups", "AccessDenied", "no")
    wide = control(account_wide(status), account_wide=mode)
    findings = evaluate.evaluate_control(reader, context([failure]), wide)
    shown = [(f.status, f.resource, f.reason) for f in findings]
    on_account = [f for f in findings if f.resource == "arn:aws:cloudtrail::1"]
    assert len(on_account) == 1, shown
    if stands:
        assert on_account[0].status == status, shown
    else:
        assert on_account[0].status == "error", shown
        assert on_account[0].reason.startswith(f"Not decided: the regions read say {status} (the verdict)"), shown
        assert "eu-west-1 could not be read" in on_account[0].reason, shown
    # The failure itself is reported in every case.
    assert any(f.status == "error" and "ec2:DescribeSecurityGroups failed in eu-west-1" in f.reason
               for f in findings), shown
    # With every region read, the verdict is the query's.
    assert [f.status for f in evaluate.evaluate_control(reader, context(), wide)] == [status]


def test_a_failed_global_table_leaves_no_account_wide_verdict_even_a_proven_one(groups, reader):
    failure = CollectionError("aws_iam_account_summary", "us-east-1", "GetAccountSummary", "AccessDenied", "no")
    wide = control(account_wide("ok"), tables=(SG, "aws_iam_account_summary"), account_wide="any")
    findings = evaluate.evaluate_control(reader, context([failure]), wide)
    assert [f.status for f in findings] == ["error"], [(f.status, f.reason) for f in findings]
    assert "iam:GetAccountSummary" in findings[0].reason
