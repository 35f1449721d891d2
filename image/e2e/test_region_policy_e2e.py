"""An organisation that shuts all but two regions with a service control
policy, as landing zones do: the double's proxy answers every call to
another region with AWS's denial. Every package keeps its verdicts in the
open regions, says once per shut region that the policy shuts it, and the
account-wide controls still decide. One engine is enough: the engine plays
no part in what is assessed."""

import textwrap

import pytest

from conftest import (ABSENT_FROM_DOUBLE, CONTAINER, DOUBLE, TEST_IMAGE, Account, Engine, describe, http_get,
                      reader_password, run)

OPEN_REGIONS = ("eu-west-1", "us-east-1")
PACKAGES = ("aws-top-10", "aws-well-architected", "vez-orirar")

TRAIL = textwrap.dedent("""
    import sys, boto3
    session = boto3.Session(aws_access_key_id="AKIAIOSFODNN7EXAMPLE", aws_secret_access_key="x")
    s3 = session.client("s3", region_name="us-east-1", endpoint_url=sys.argv[1])
    s3.create_bucket(Bucket="landing-zone-trail")
    cloudtrail = session.client("cloudtrail", region_name="us-east-1", endpoint_url=sys.argv[1])
    print(cloudtrail.create_trail(Name="landing-zone", S3BucketName="landing-zone-trail",
                                  IsMultiRegionTrail=True)["TrailARN"])
    cloudtrail.put_event_selectors(TrailName="landing-zone",
                                   EventSelectors=[{"ReadWriteType": "All", "IncludeManagementEvents": True}])
    cloudtrail.start_logging(Name="landing-zone")
""")


@pytest.fixture(scope="module")
def shut_account(machine_lock, tmp_path_factory):
    engine = Engine("podman")
    assert engine.binary, "podman is not installed"
    engine.remove(CONTAINER)
    account = Account(engine, tmp_path_factory.mktemp("e2e-region-policy"))
    account.start_double("--scp-allow-regions", ",".join(OPEN_REGIONS))
    made = engine("run", "--rm", TEST_IMAGE, "python3", "-c", TRAIL, account.endpoint, check=True)
    account.seeded["trail"] = made.stdout.strip()
    account.write_aws_dir()
    yield account
    engine.remove(CONTAINER)
    engine.remove(DOUBLE)


@pytest.fixture(scope="module")
def reports(shut_account):
    """Each package's report: the first by `run`, the others by `package`."""
    found = {}
    for package in PACKAGES:
        words = ("run", "--profile", "e2e", "--package", package) if not found else ("package", package)
        result = shut_account.tool(*words, timeout=1200)
        assert result.returncode == 0, describe(result)
        found[package] = shut_account.report(package)
    return found


def shown(rows) -> str:
    return "\n".join(f"{r['status']:6} {r['control_id']:45} {r['region']:14} {r['resource']}  {r['reason']}"
                     for r in rows)


@pytest.mark.parametrize("package", PACKAGES)
def test_each_shut_region_is_one_info_row_and_no_error_row(reports, package):
    rows = reports[package]
    notes = [r for r in rows if r["control_id"] == "region_excluded"]
    shut = {r["region"] for r in notes}
    assert len(notes) == len(shut) >= 30 and not shut & set(OPEN_REGIONS), shown(notes)
    assert all(r["status"] == "info" and "service control policy" in r["reason"] for r in notes), shown(notes)
    for row in rows:
        if row["status"] == "error":
            # Only the APIs the double lacks fail, and only in the open regions.
            assert any(api in row["reason"] for api in ABSENT_FROM_DOUBLE), shown([row])
            assert row["region"] in OPEN_REGIONS + ("",), shown([row])
            assert "service control policy" not in row["reason"], shown([row])
        else:
            assert row["region"] in OPEN_REGIONS + ("",) or row["control_id"] == "region_excluded", shown([row])


@pytest.mark.parametrize("package", PACKAGES)
def test_the_open_regions_keep_every_verdict_and_the_account_wide_controls_decide(reports, shut_account, package):
    rows = reports[package]
    seeded = shut_account.seeded
    present = {r["control_id"] for r in rows}
    expected = [
        ("ec2_security_group_admin_ports_restricted", seeded["sg_web-ssh-open"], "alarm"),
        ("ec2_security_group_admin_ports_restricted", seeded["sg_office-ssh"], "ok"),
        ("iam_user_console_mfa", seeded["user_bob"], "alarm"),
        ("iam_user_console_mfa", seeded["user_alice"], "ok"),
        ("s3_bucket_policy_not_public", seeded["bucket_demo-public-assets"], "alarm"),
        ("s3_bucket_policy_not_public", seeded["bucket_demo-private-records"], "ok"),
        ("ebs_volume_encrypted", seeded["volume_plain"], "alarm"),
        ("kms_key_rotation_enabled", seeded["key_static"], "alarm"),
        ("sqs_queue_policy_not_public", seeded["queue_demo-open-queue"], "alarm"),
        ("cloudtrail_multi_region_trail", "arn:aws:cloudtrail::", "ok"),
    ]
    checked = 0
    for control_id, fragment, status in expected:
        if control_id in present:
            got = {r["status"] for r in rows if r["control_id"] == control_id and fragment in r["resource"]}
            assert got == {status}, f"{control_id} on {fragment}:\n{shown(rows)}"
            checked += 1
    assert checked, f"{package} has none of the expected controls"
    for row in rows:
        if row["control_id"].startswith("cloudwatch_alarm_") or row["control_id"] == "cloudtrail_multi_region_trail":
            assert row["status"] in ("ok", "alarm"), shown([row])


def test_the_dashboard_and_the_database_show_the_shut_regions(reports, shut_account):
    status, page, _ = http_get("/")
    assert status == 200 and "About this assessment" in page and "Region shut by a service control policy" in page, \
        page[:3000]
    password = reader_password(shut_account.engine)
    query = ["psql", "-X", "-A", "-t", "-h", "127.0.0.1", "-p", "9193", "-U", "quorvel", "-d", "quorvel", "-c",
             "select count(distinct region) from assessment.finding where control_id = 'region_excluded' "
             "and package = 'vez-orirar' and status = 'info'"]
    counted = run(query, env={"PGPASSWORD": password, "PATH": "/usr/bin:/bin", "PGCONNECT_TIMEOUT": "10"})
    shut = {r["region"] for r in reports["vez-orirar"] if r["control_id"] == "region_excluded"}
    assert counted.returncode == 0 and int(counted.stdout.strip()) == len(shut), describe(counted)
