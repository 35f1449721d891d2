"""The collection: real collectors against moto, and the scheduler's
handling of tables that build on others and of units that fail."""

import pytest
from botocore.exceptions import ClientError

from quorvel_assess import collect
from quorvel_assess.collectors import registry
from quorvel_assess.collectors.table import GLOBAL, REGIONAL, Table, columns

from conftest import ACCOUNT, REGIONS, collect_tables, identity_for


def rows(conn, table, order="region"):
    return conn.execute(f"select * from {table} order by {order}").fetchall()


def test_collects_every_region_into_the_inventory_and_counts_the_calls(db, aws):
    for region in REGIONS:
        ec2 = aws.client("ec2", region_name=region)
        ec2.create_security_group(GroupName=f"web-{region}", Description="=1+1 <b>", VpcId=ec2.create_vpc(
            CidrBlock="10.1.0.0/16")["Vpc"]["VpcId"])
    aws.client("iam").create_user(UserName="alice")
    result = collect_tables(db, aws, ["aws_ec2_security_group", "aws_iam_credential_report"])
    assert not result.errors
    groups = db.execute("select region, account_id, description from aws_ec2_security_group "
                        "where group_name like 'web-%' order by region").fetchall()
    assert groups == [(r, ACCOUNT, "=1+1 <b>") for r in REGIONS]
    # The global table is collected once, in the home region.
    assert db.execute("select distinct region from aws_iam_credential_report").fetchall() == [("us-east-1",)]
    assert result.clients.calls[("ec2", "DescribeSecurityGroups")] == len(REGIONS)
    assert result.clients.calls[("iam", "GetCredentialReport")] == 1


def denied(operation):
    return ClientError({"Error": {"Code": "AccessDenied", "Message": f"not allowed to {operation}"}}, operation)


@pytest.fixture
def fake_tables(monkeypatch):
    """Registers tables whose fetch functions the test defines."""
    def register(*tables):
        for table in tables:
            monkeypatch.setitem(registry(), table.name, table)
    return register


def table(name, fetch, scope=REGIONAL, parent=None):
    return Table(name=name, service="ec2", columns=columns("id", "parent_id"), fetch=fetch,
                 calls=("DescribeThings",), scope=scope, parent=parent)


def test_a_child_table_gets_its_parents_rows_of_the_same_region(db, aws, fake_tables):
    def things(fetch):
        yield {"id": f"thing-{fetch.region}"}

    def details(fetch):
        for row in fetch.parent_rows:
            yield {"id": "detail", "parent_id": row["id"]}

    fake_tables(table("test_thing", things), table("test_detail", details, parent="test_thing"))
    result = collect_tables(db, aws, ["test_detail"])
    assert not result.errors
    assert db.execute("select region, parent_id from test_detail order by region").fetchall() == \
        [(r, f"thing-{r}") for r in REGIONS]


def test_a_failed_parent_fails_its_children_with_the_same_error(db, aws, fake_tables):
    def things(fetch):
        if fetch.region == "eu-west-1":
            raise denied("DescribeThings")
        yield {"id": "t1"}

    def details(fetch):
        for row in fetch.parent_rows:
            yield {"id": "d", "parent_id": row["id"]}

    fake_tables(table("test_thing", things), table("test_detail", details, parent="test_thing"))
    result = collect_tables(db, aws, ["test_detail"])
    failures = sorted((e.table_name, e.region, e.operation, e.code) for e in result.errors)
    assert failures == [("test_detail", "eu-west-1", "DescribeThings", "AccessDenied"),
                        ("test_thing", "eu-west-1", "DescribeThings", "AccessDenied")]
    assert db.execute("select region from test_detail").fetchall() == [("us-east-1",)]


def test_a_regional_child_of_a_global_table_runs_in_every_region(db, aws, fake_tables):
    def things(fetch):
        yield {"id": "global-thing"}

    def details(fetch):
        yield {"id": fetch.region, "parent_id": fetch.parent_rows[0]["id"]}

    fake_tables(table("test_thing", things, scope=GLOBAL), table("test_detail", details, parent="test_thing"))
    collect_tables(db, aws, ["test_detail"])
    assert db.execute("select id, parent_id from test_detail order by id").fetchall() == \
        [(r, "global-thing") for r in REGIONS]


def test_a_crashing_fetch_and_a_failed_resource_are_errors_not_exceptions(db, aws, fake_tables):
    def crashing(fetch):
        yield {"id": "first"}
        raise KeyError("SomeField")

    def partly(fetch):
        yield {"id": "fine"}
        fetch.resource_failed(f"arn:thing/{fetch.region}", denied("GetThingPolicy"))

    fake_tables(table("test_crash", crashing), table("test_partly", partly))
    result = collect_tables(db, aws, ["test_crash", "test_partly"])
    crash = [e for e in result.errors if e.table_name == "test_crash"]
    assert {(e.code, e.operation) for e in crash} == {("KeyError", "DescribeThings")}
    partial = [e for e in result.errors if e.table_name == "test_partly"]
    assert sorted(e.resource for e in partial) == sorted(f"arn:thing/{r}" for r in REGIONS)
    assert all(e.code == "AccessDenied" and e.operation == "GetThingPolicy" for e in partial)
    assert len(rows(db, "test_partly")) == len(REGIONS)
    # A crashed unit writes nothing, not half its rows.
    assert rows(db, "test_crash") == []


def test_an_api_the_double_lacks_becomes_a_collection_error(db, aws, fake_tables):
    def contacts(fetch):
        fetch.client("account").get_alternate_contact(AlternateContactType="SECURITY")
        yield {}

    fake_tables(Table(name="test_contact", service="account", columns=columns("id"), fetch=contacts,
                      calls=("GetAlternateContact",), scope=GLOBAL))
    result = collect_tables(db, aws, ["test_contact"])
    assert [(e.operation, e.code) for e in result.errors] == [("GetAlternateContact", "HTTP 404")]


def test_a_new_collection_replaces_the_inventory_whole(db, aws, fake_tables):
    generation = {"n": 1}

    def things(fetch):
        yield {"id": f"gen-{generation['n']}"}

    fake_tables(table("test_thing", things))
    collect_tables(db, aws, ["test_thing"])
    generation["n"] = 2
    collect_tables(db, aws, ["test_thing"])
    assert {r[0] for r in db.execute("select id from test_thing").fetchall()} == {"gen-2"}


def test_text_that_postgres_cannot_hold_is_kept_readable(db, aws, fake_tables):
    def hostile(fetch):
        yield {"id": "nul\x00inside", "parent_id": "ok"}

    fake_tables(table("test_hostile", hostile))
    result = collect_tables(db, aws, ["test_hostile"], regions=["us-east-1"])
    assert not result.errors
    assert rows(db, "test_hostile")[0][2] == "nul\ufffdinside"


def test_the_region_listing_falls_back_to_the_home_region_with_an_error(aws, monkeypatch):
    from quorvel_assess.aws import Clients

    clients = Clients(aws)
    monkeypatch.delenv("QUORVEL_REGIONS", raising=False)
    regions, error = collect.enabled_regions(clients, "us-east-1")
    assert error is None and "eu-west-1" in regions and regions == sorted(regions)

    def refuse(*_, **__):
        raise denied("DescribeRegions")

    monkeypatch.setattr(clients.get("ec2", "us-east-1"), "describe_regions", refuse)
    regions, error = collect.enabled_regions(clients, "us-east-1")
    assert regions == ["us-east-1"]
    assert error.code == "AccessDenied" and "only us-east-1 was assessed" in error.message


def test_calls_about_single_resources_run_side_by_side_and_keep_their_order():
    import threading
    from concurrent.futures import ThreadPoolExecutor

    from quorvel_assess.collectors.table import Fetch

    # Two calls that can only both finish when both are in flight at once.
    together = threading.Barrier(2, timeout=30)

    def call(item):
        together.wait()
        return [item * 10, item * 10 + 1]

    with ThreadPoolExecutor(2) as pool:
        fetch = Fetch(clients=None, service="s3", region="eu-west-1", account_id=ACCOUNT, partition="aws",
                      calls_pool=pool)
        assert list(fetch.each([1, 2], call)) == [10, 11, 20, 21]

        def failing(item):
            if item == 2:
                raise KeyError("broken")
            return [item]

        with pytest.raises(KeyError):
            list(fetch.each([1, 2, 3], failing))
    # Without a pool the calls run one by one, in order.
    alone = Fetch(clients=None, service="s3", region="eu-west-1", account_id=ACCOUNT, partition="aws")
    assert list(alone.each([3, 4], lambda item: [item])) == [3, 4]
