"""The application services' collectors where a control's verdict rests on
the collector's own reading: which resource policies are public, which
metrics an alarm watches, which Lambda environment variables look like
secrets (and that their values are never kept), and what a failed or
vanished resource becomes."""

import json

import boto3
import pytest
from botocore.stub import Stubber

from quorvel_assess.collectors import (backup, cloudwatch, dynamodb, ecr, lambda_, rds, resource_policy, sns,
                                       sqs)
from quorvel_assess.collectors.table import Fetch

from conftest import ACCOUNT, collect_tables

REGION = "eu-west-1"


def _statement(principal="*", effect="Allow", condition=None, **extra):
    statement = {"Effect": effect, "Action": "sqs:SendMessage", "Principal": principal, **extra}
    if condition is not None:
        statement["Condition"] = condition
    return statement


PUBLIC_POLICIES = [
    # (what, statement, public?)
    ("bare star", _statement("*"), True),
    ("AWS star", _statement({"AWS": "*"}), True),
    ("star among accounts", _statement({"AWS": ["arn:aws:iam::210987654321:root", "*"]}), True),
    ("named account", _statement({"AWS": "arn:aws:iam::210987654321:root"}), False),
    ("service principal", _statement({"Service": "sns.amazonaws.com"}), False),
    ("deny to everyone", _statement("*", effect="Deny"), False),
    ("NotPrincipal allows all others", {"Effect": "Allow", "Action": "sqs:*",
                                        "NotPrincipal": {"AWS": "arn:aws:iam::210987654321:root"}}, True),
    ("source ARN", _statement("*", condition={"ArnLike": {"aws:SourceArn": "arn:aws:s3:::uploads"}}), False),
    ("keys are case-insensitive", _statement("*", condition={"StringEquals": {"AWS:SourceOwner": ACCOUNT}}), False),
    ("organization", _statement("*", condition={"StringEquals": {"aws:PrincipalOrgID": "o-a1b2c3d4e5"}}), False),
    ("source VPC endpoint", _statement("*", condition={"StringEquals": {"aws:SourceVpce": "vpce-1a2b3c4d"}}), False),
    ("wildcard value limits nothing", _statement("*", condition={"StringLike": {"aws:SourceAccount": "*"}}), True),
    ("negated test lets others in",
     _statement("*", condition={"StringNotEquals": {"aws:PrincipalOrgID": "o-a1b2c3d4e5"}}), True),
    ("IfExists lets callers without the key in",
     _statement("*", condition={"StringEqualsIfExists": {"aws:SourceVpce": "vpce-1a2b3c4d"}}), True),
    ("Null tests presence only", _statement("*", condition={"Null": {"aws:SourceArn": "false"}}), True),
    ("transport is no caller", _statement("*", condition={"Bool": {"aws:SecureTransport": "true"}}), True),
    ("function URL auth type is no caller",
     _statement("*", condition={"StringEquals": {"lambda:FunctionUrlAuthType": "NONE"}}), True),
    ("malformed condition", _statement("*", condition="aws:SourceArn"), True),
    ("any value of a set may match",
     _statement("*", condition={"ForAnyValue:StringEquals": {"aws:SourceVpce": ["vpce-1a2b3c4d"]}}), False),
    ("ForAllValues holds without the key",
     _statement("*", condition={"ForAllValues:StringEquals": {"aws:SourceVpce": ["vpce-1a2b3c4d"]}}), True),
    ("a wildcard among the values limits nothing",
     _statement("*", condition={"StringLike": {"aws:SourceAccount": [ACCOUNT, "*"]}}), True),
    ("no value limits nothing", _statement("*", condition={"StringEquals": {"aws:SourceAccount": []}}), True),
    ("office network", _statement("*", condition={"IpAddress": {"aws:SourceIp": ["203.0.113.0/24"]}}), False),
    ("the whole IPv4 internet", _statement("*", condition={"IpAddress": {"aws:SourceIp": "0.0.0.0/0"}}), True),
    ("the whole IPv6 internet",
     _statement("*", condition={"IpAddress": {"aws:SourceIp": ["203.0.113.0/24", "::/0"]}}), True),
    ("S3 access point account",
     _statement("*", condition={"StringEquals": {"s3:DataAccessPointAccount": ACCOUNT}}), False),
    ("KMS calling account", _statement("*", condition={"StringEquals": {"kms:CallerAccount": ACCOUNT}}), False),
    ("KMS via a service lets any account through it",
     _statement("*", condition={"StringEquals": {"kms:ViaService": "s3.eu-west-1.amazonaws.com"}}), True),
    ("a user name exists in every account", _statement("*", condition={"StringEquals": {"aws:username": "ci"}}), True),
    # Wildcards and policy variables: a value limits only where it pins its owner.
    ("any account's roles", _statement("*", condition={"StringLike": {"aws:PrincipalArn": "arn:aws:iam::*:role/*"}}),
     True),
    ("one account's roles",
     _statement("*", condition={"StringLike": {"aws:PrincipalArn": f"arn:aws:iam::{ACCOUNT}:role/*"}}), False),
    ("ArnLike matches fields apart: any region, one account",
     _statement("*", condition={"ArnLike": {"aws:SourceArn": f"arn:aws:sns:*:{ACCOUNT}:*"}}), False),
    ("StringLike reaches across colons: any region is any account",
     _statement("*", condition={"StringLike": {"aws:SourceArn": f"arn:aws:sns:*:{ACCOUNT}:*"}}), True),
    ("ArnEquals reads wildcards too",
     _statement("*", condition={"ArnEquals": {"aws:PrincipalArn": "arn:aws:iam::*:root"}}), True),
    ("one bucket", _statement("*", condition={"ArnLike": {"aws:SourceArn": "arn:aws:s3:::uploads"}}), False),
    ("any bucket of a name anyone can take",
     _statement("*", condition={"ArnLike": {"aws:SourceArn": "arn:aws:s3:::uploads-*"}}), True),
    ("any organization", _statement("*", condition={"StringLike": {"aws:PrincipalOrgID": "o-*"}}), True),
    ("a single-character wildcard in an account",
     _statement("*", condition={"StringLike": {"aws:SourceAccount": "12345678901?"}}), True),
    ("StringEquals reads * literally", _statement("*", condition={"StringEquals": {"aws:SourceAccount": "*"}}), False),
    ("one organization's paths",
     _statement("*", condition={"StringLike": {"aws:PrincipalOrgPaths": "o-a1b2c3d4e5/r-ab12/*"}}), False),
    ("any organization's paths", _statement("*", condition={"StringLike": {"aws:PrincipalOrgPaths": "o-*/*"}}), True),
    ("one role's sessions", _statement("*", condition={"StringLike": {"aws:userid": "AROAEXAMPLEID:*"}}), False),
    ("any role's sessions of one name",
     _statement("*", condition={"StringLike": {"aws:userid": "*:alice@example.com"}}), True),
    ("a variable that matches itself",
     _statement("*", condition={"StringEquals": {"aws:PrincipalAccount": "${aws:PrincipalAccount}"}}), True),
    ("the resource's own organization",
     _statement("*", condition={"StringEquals": {"aws:PrincipalOrgID": "${aws:ResourceOrgID}"}}), False),
    # Networks: wide ranges outside private space are the internet.
    ("half the IPv4 internet", _statement("*", condition={"IpAddress": {"aws:SourceIp": "0.0.0.0/1"}}), True),
    ("a /8 of public addresses", _statement("*", condition={"IpAddress": {"aws:SourceIp": "11.0.0.0/8"}}), True),
    ("a /9 of public addresses", _statement("*", condition={"IpAddress": {"aws:SourceIp": "11.0.0.0/9"}}), False),
    ("a wide private range", _statement("*", condition={"IpAddress": {"aws:SourceIp": "10.0.0.0/8"}}), False),
    ("a /16 of IPv6", _statement("*", condition={"IpAddress": {"aws:SourceIp": "2001:db8::/16"}}), True),
    ("a /48 of IPv6", _statement("*", condition={"IpAddress": {"aws:SourceIp": "2001:db8:1234::/48"}}), False),
    ("IPv6 unique local space", _statement("*", condition={"IpAddress": {"aws:SourceIp": "fc00::/7"}}), False),
    ("every address but one network",
     _statement("*", condition={"NotIpAddress": {"aws:SourceIp": "203.0.113.0/24"}}), True),
    ("the Referer is the caller's to set",
     _statement("*", condition={"StringLike": {"aws:Referer": "https://example.com/*"}}), True),
]


@pytest.mark.parametrize("statement, public", [(s, p) for _, s, p in PUBLIC_POLICIES],
                         ids=[what for what, _, _ in PUBLIC_POLICIES])
def test_a_statement_is_public_when_anyone_may_act_under_no_limiting_condition(statement, public):
    policy = {"Version": "2012-10-17", "Statement": [statement]}
    found = resource_policy.public_statements(policy)
    assert bool(found) is public, f"public_statements gave {found} for {statement}"


@pytest.mark.parametrize("condition, public_resource, public_trust", [
    ({"StringEquals": {"aws:PrincipalOrgID": "o-a1b2c3d4e5"}}, False, False),
    ({"IpAddress": {"aws:SourceIp": "203.0.113.0/24"}}, False, True),
    ({"ArnLike": {"aws:SourceArn": "arn:aws:s3:::uploads"}}, False, True),
], ids=["organization", "network", "source ARN"])
def test_a_trust_policy_is_narrowed_only_by_who_the_caller_is(condition, public_resource, public_trust):
    # From a given network or on behalf of a given resource, a principal of
    # any account could still assume the role.
    policy = {"Statement": [_statement("*", condition=condition, Action="sts:AssumeRole")]}
    as_resource = resource_policy.public_statements(policy)
    as_trust = resource_policy.public_statements(policy, resource_policy.CALLER_IDENTITY_KEYS)
    assert (bool(as_resource), bool(as_trust)) == (public_resource, public_trust), \
        f"{condition}: as a resource policy {as_resource}, as a trust policy {as_trust}"


GITHUB = f"arn:aws:iam::{ACCOUNT}:oidc-provider/token.actions.githubusercontent.com"
EKS = f"arn:aws:iam::{ACCOUNT}:oidc-provider/oidc.eks.eu-west-1.amazonaws.com/id/EXAMPLED539D4633E53DE1B71EXAMPLE"
COGNITO = "cognito-identity.amazonaws.com"


def _web_identity(provider, condition=None, action="sts:AssumeRoleWithWebIdentity"):
    statement = {"Effect": "Allow", "Principal": {"Federated": provider}, "Action": action}
    if condition is not None:
        statement["Condition"] = condition
    return statement


GITHUB_AUDIENCE = {"StringEquals": {"token.actions.githubusercontent.com:aud": "sts.amazonaws.com"}}
POOL = {"cognito-identity.amazonaws.com:aud": "eu-west-1:2f0ab3b4-6ab1-4e8d-9e3a-0123456789ab"}

WEB_IDENTITY_TRUSTS = [
    # (what, statement, public?)
    ("GitHub, audience only", _web_identity(GITHUB, GITHUB_AUDIENCE), True),
    ("GitHub, no condition", _web_identity(GITHUB), True),
    ("GitHub, one repository", _web_identity(GITHUB, dict(GITHUB_AUDIENCE, StringLike={
        "token.actions.githubusercontent.com:sub": "repo:acme/deploy:ref:refs/heads/main"})), False),
    ("GitHub, one owner's repositories", _web_identity(GITHUB, {"StringLike": {
        "token.actions.githubusercontent.com:sub": "repo:acme/*"}}), False),
    ("GitHub, any repository", _web_identity(GITHUB, {"StringLike": {
        "token.actions.githubusercontent.com:sub": "repo:*"}}), True),
    ("GitHub, any owner's repository of a name", _web_identity(GITHUB, {"StringLike": {
        "token.actions.githubusercontent.com:sub": "repo:*/deploy:*"}}), True),
    ("GitHub, a subject anyone meets", _web_identity(GITHUB, {"StringLike": {
        "token.actions.githubusercontent.com:sub": "*"}}), True),
    ("GitHub, one repository among any", _web_identity(GITHUB, {"StringLike": {
        "token.actions.githubusercontent.com:sub": ["repo:acme/deploy:*", "repo:*"]}}), True),
    ("GitHub, the subject only tested negated", _web_identity(GITHUB, {"StringNotEquals": {
        "token.actions.githubusercontent.com:sub": "repo:evil/x:ref:refs/heads/main"}}), True),
    ("GitHub, any web identity action", _web_identity(GITHUB, GITHUB_AUDIENCE, action="sts:AssumeRoleWith*"), True),
    ("Kubernetes service account", _web_identity(EKS, {"StringEquals": {
        "oidc.eks.eu-west-1.amazonaws.com/id/EXAMPLED539D4633E53DE1B71EXAMPLE:sub":
            "system:serviceaccount:payments:worker"}}), False),
    ("Kubernetes, audience only", _web_identity(EKS, {"StringEquals": {
        "oidc.eks.eu-west-1.amazonaws.com/id/EXAMPLED539D4633E53DE1B71EXAMPLE:aud": "sts.amazonaws.com"}}), True),
    ("Cognito, one pool, signed-in identities", _web_identity(COGNITO, {
        "StringEquals": POOL, "ForAnyValue:StringLike": {"cognito-identity.amazonaws.com:amr": "authenticated"}}),
     False),
    ("Cognito, any pool", _web_identity(COGNITO, {
        "ForAnyValue:StringLike": {"cognito-identity.amazonaws.com:amr": "authenticated"}}), True),
    ("Cognito, one pool, guests", _web_identity(COGNITO, {
        "StringEquals": POOL, "ForAnyValue:StringLike": {"cognito-identity.amazonaws.com:amr": "unauthenticated"}}),
     True),
    ("a SAML provider with its usual audience",
     {"Effect": "Allow", "Principal": {"Federated": f"arn:aws:iam::{ACCOUNT}:saml-provider/okta"},
      "Action": "sts:AssumeRoleWithSAML",
      "Condition": {"StringEquals": {"SAML:aud": "https://signin.aws.amazon.com/saml"}}}, False),
    ("a denied web identity", dict(_web_identity(GITHUB), Effect="Deny"), False),
]


@pytest.mark.parametrize("statement, public", [(s, p) for _, s, p in WEB_IDENTITY_TRUSTS],
                         ids=[what for what, _, _ in WEB_IDENTITY_TRUSTS])
def test_a_web_identity_trust_is_public_unless_it_pins_the_tokens_subject(statement, public):
    found = resource_policy.public_trust_statements({"Statement": [statement]})
    assert bool(found) is public, f"public_trust_statements gave {found} for {statement}"
    if public:
        assert found[0]["providers"], found


def test_public_statements_name_each_statement_and_its_actions():
    policy = {"Statement": [
        {"Sid": "Private", "Effect": "Allow", "Principal": {"AWS": ACCOUNT}, "Action": "sqs:*"},
        {"Sid": "Open", "Effect": "Allow", "Principal": "*", "Action": ["sqs:SendMessage", "sqs:ReceiveMessage"]},
        {"Effect": "Allow", "Principal": "*", "NotAction": "sqs:DeleteQueue"},
    ]}
    assert resource_policy.public_statements(policy) == [
        {"sid": "Open", "actions": ["sqs:SendMessage", "sqs:ReceiveMessage"]},
        {"sid": "3", "actions": ["all but sqs:DeleteQueue"]},
    ]


def test_a_lone_statement_object_counts_like_a_list_of_one():
    assert resource_policy.public_statements({"Statement": _statement("*")}) == [
        {"sid": "1", "actions": ["sqs:SendMessage"]}]


@pytest.mark.parametrize("text, parsed", [
    (None, None),
    ("", None),
    ("  ", None),
    ('{"Statement": []}', {"Statement": []}),
    ("{not json", {"Unparsed": "{not json"}),
    ('["a list"]', {"Unparsed": '["a list"]'}),
])
def test_policy_text_that_is_no_object_is_kept_but_grants_nothing(text, parsed):
    assert resource_policy.parse(text) == parsed
    assert resource_policy.public_statements(resource_policy.parse(text)) == []


def _stat(namespace, name):
    return {"Metric": {"Namespace": namespace, "MetricName": name}, "Period": 300, "Stat": "Sum"}


@pytest.mark.parametrize("alarm, watched", [
    ({"Namespace": "Security", "MetricName": "RootUse"}, [("Security", "RootUse")]),
    ({"Metrics": [{"Id": "a", "MetricStat": _stat("Security", "RootUse"), "ReturnData": False},
                  {"Id": "b", "MetricStat": _stat("AWS/Usage", "CallCount"), "ReturnData": False},
                  {"Id": "total", "Expression": "a + b", "ReturnData": True}]},
     [("Security", "RootUse"), ("AWS/Usage", "CallCount")]),
    ({"Metrics": [{"Id": "q", "Expression": "SELECT SUM(RootUse) FROM Security", "ReturnData": True}]}, []),
], ids=["own metric", "metric math", "query alone"])
def test_an_alarm_watches_its_own_metric_or_those_its_math_reads(alarm, watched):
    # The alarm controls match a metric filter's metric against this list,
    # so an alarm over metric math must list what the expression reads.
    found = cloudwatch.watched_metrics(alarm)
    assert [(m["namespace"], m["metric_name"]) for m in found] == watched, f"{alarm} gave {found}"


SUSPECTS = [
    # (name, value, suspect?)
    ("AWS_ACCESS_KEY_ID", "AKIAIOSFODNN7EXAMPLE", True),
    ("CREDENTIALS", "key=ASIAY34FZKBOKMUTVV7A;", True),
    ("NOTES", "ids like AKIAIOSFODNN7EXAMPLEX are longer than a key", False),
    ("DATABASE_URL", "postgres://app:s3cret@db.internal:5432/app", True),
    ("DATABASE_URL", "postgres://db.internal:5432/app", False),
    ("DB_PASSWORD", "hunter2", True),
    ("stripe_api_key", "sk_live_abc", True),
    ("GITHUB_TOKEN", "ghp_abc", True),
    ("DB_PASSWORD_SECRET_ARN", "arn:aws:secretsmanager:eu-west-1:123456789012:secret:db-AbCdEf", False),
    ("DB_PASSWORD", "arn:aws:secretsmanager:eu-west-1:123456789012:secret:db-AbCdEf", False),
    ("API_TOKEN", "/prod/api/token", False),
    ("API_TOKEN", "{{resolve:secretsmanager:api}}", False),
    ("TOKEN_TTL", "3600", False),
    ("SECRET_NAME", "prod/db", False),
    ("ENABLE_TOKEN_CACHE", "true", False),
    ("PASSWORD", "", False),
    ("LOG_LEVEL", "debug", False),
]


@pytest.mark.parametrize("name, value, suspect", SUSPECTS, ids=[f"{n}={v}" for n, v, _ in SUSPECTS])
def test_environment_variables_that_look_like_secrets(name, value, suspect):
    why = lambda_.secret_suspicion(name, value)
    assert bool(why) is suspect, f"{name}={value!r}: secret_suspicion gave {why!r}"


def _lambda_role(session) -> str:
    trust = {"Version": "2012-10-17", "Statement": [
        {"Effect": "Allow", "Action": "sts:AssumeRole", "Principal": {"Service": "lambda.amazonaws.com"}}]}
    return session.client("iam").create_role(RoleName="fn", AssumeRolePolicyDocument=json.dumps(trust))["Role"]["Arn"]


def test_environment_values_never_reach_the_inventory(db, aws):
    values = {"AWS_SECRET_ACCESS_KEY": "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
              "AWS_ACCESS_KEY_ID": "AKIAIOSFODNN7EXAMPLE", "LOG_LEVEL": "quietly-distinctive-level"}
    aws.client("lambda", region_name=REGION).create_function(
        FunctionName="keys", Runtime="python3.13", Role=_lambda_role(aws), Handler="h.h",
        Code={"ZipFile": b"PK\x05\x06" + b"\x00" * 18}, Environment={"Variables": values})
    collect_tables(db, aws, ["aws_lambda_function"], regions=[REGION])
    dump = json.dumps([row[0] for row in db.execute("select to_jsonb(f) from aws_lambda_function f").fetchall()])
    for name, value in values.items():
        assert name in dump, f"the variable {name} should be listed; the inventory holds {dump}"
        assert value not in dump, f"the value of {name} reached the inventory: {dump}"


class _Clients:
    def __init__(self, client):
        self.client = client

    def get(self, service, region):
        return self.client


def _run_fetch(function, service, responses, parent_rows=()):
    """Runs a fetch function against a stubbed client: (rows, arns of the
    resources whose call failed)."""
    client = boto3.Session(aws_access_key_id="testing", aws_secret_access_key="testing").client(
        service, region_name=REGION)
    stubber = Stubber(client)
    for operation, response in responses:
        if isinstance(response, Exception):
            stubber.add_client_error(operation, service_error_code=response.args[0], service_message="stubbed")
        else:
            stubber.add_response(operation, response)
    fetch = Fetch(clients=_Clients(client), service=service, region=REGION, account_id=ACCOUNT, partition="aws",
                  parent_rows=list(parent_rows))
    with stubber:
        rows = list(function(fetch))
        stubber.assert_no_pending_responses()
    return rows, [e.resource for e in fetch.resource_errors]


def _arn(service, resource):
    return f"arn:aws:{service}:{REGION}:{ACCOUNT}:{resource}"


def _snapshot_row(name, kind="manual"):
    return {"arn": _arn("rds", f"snapshot:{name}"), "db_snapshot_identifier": name, "snapshot_type": kind}


def _restore(accounts):
    return {"DBSnapshotAttributesResult": {"DBSnapshotAttributes": [
        {"AttributeName": "restore", "AttributeValues": accounts}]}}


def _function_row(name):
    return {"arn": _arn("lambda", f"function:{name}"), "function_name": name}


def _repository_row(name):
    return {"arn": _arn("ecr", f"repository/{name}"), "repository_name": name}


def _table_description(name):
    return {"Table": {"TableName": name, "TableArn": _arn("dynamodb", f"table/{name}")}}


# Each service's per-resource call: a resource gone since the listing is
# left out, a "not configured" answer is a row that says so, any other
# failure is that resource's error while the others keep their rows.
PER_RESOURCE = {
    "rds snapshot restore": dict(
        function=rds.db_snapshot_restore, service="rds",
        parent_rows=[_snapshot_row("rds:auto", kind="automated"), _snapshot_row("gone"), _snapshot_row("denied"),
                     _snapshot_row("open")],
        responses=[("describe_db_snapshot_attributes", Exception("DBSnapshotNotFound")),
                   ("describe_db_snapshot_attributes", Exception("AccessDenied")),
                   ("describe_db_snapshot_attributes", _restore(["all"]))],
        rows=[_arn("rds", "snapshot:open")], failed=[_arn("rds", "snapshot:denied")]),
    "lambda policy": dict(
        function=lambda_.function_policies, service="lambda",
        parent_rows=[_function_row("no-policy"), _function_row("throttled"), _function_row("open")],
        responses=[("get_policy", Exception("ResourceNotFoundException")),
                   ("get_policy", Exception("TooManyRequestsException")),
                   ("get_policy", {"Policy": json.dumps({"Statement": [_statement("*")]})})],
        rows=[_arn("lambda", "function:no-policy"), _arn("lambda", "function:open")],
        failed=[_arn("lambda", "function:throttled")]),
    "ecr policy": dict(
        function=ecr.repository_policies, service="ecr",
        parent_rows=[_repository_row("gone"), _repository_row("no-policy"), _repository_row("denied")],
        responses=[("get_repository_policy", Exception("RepositoryNotFoundException")),
                   ("get_repository_policy", Exception("RepositoryPolicyNotFoundException")),
                   ("get_repository_policy", Exception("AccessDeniedException"))],
        rows=[_arn("ecr", "repository/no-policy")], failed=[_arn("ecr", "repository/denied")]),
    "ecr scanning": dict(
        function=ecr.repository_scanning, service="ecr",
        parent_rows=[_repository_row("scanned"), _repository_row("unknown")],
        responses=[("batch_get_repository_scanning_configuration", {
            "scanningConfigurations": [{"repositoryName": "scanned", "scanFrequency": "SCAN_ON_PUSH"}],
            "failures": [{"repositoryName": "unknown", "failureCode": "REPOSITORY_NOT_FOUND"}]})],
        rows=[_arn("ecr", "repository/scanned")], failed=[_arn("ecr", "repository/unknown")]),
    "dynamodb describe": dict(
        function=dynamodb.tables, service="dynamodb",
        responses=[("list_tables", {"TableNames": ["gone", "denied", "orders"]}),
                   ("describe_table", Exception("ResourceNotFoundException")),
                   ("describe_table", Exception("AccessDeniedException")),
                   ("describe_table", _table_description("orders"))],
        rows=[_arn("dynamodb", "table/orders")], failed=[_arn("dynamodb", "table/denied")]),
    "sns attributes": dict(
        function=sns.topics, service="sns",
        responses=[("list_topics", {"Topics": [{"TopicArn": _arn("sns", n)} for n in ("gone", "denied", "alerts")]}),
                   ("get_topic_attributes", Exception("NotFound")),
                   ("get_topic_attributes", Exception("AuthorizationError")),
                   ("get_topic_attributes", {"Attributes": {"TopicArn": _arn("sns", "alerts")}})],
        rows=[_arn("sns", "alerts")], failed=[_arn("sns", "denied")]),
    "sqs attributes": dict(
        function=sqs.queues, service="sqs",
        responses=[("list_queues", {"QueueUrls": [f"https://sqs.{REGION}.amazonaws.com/{ACCOUNT}/{n}"
                                                  for n in ("gone", "denied", "jobs")]}),
                   ("get_queue_attributes", Exception("QueueDoesNotExist")),
                   ("get_queue_attributes", Exception("AccessDenied")),
                   ("get_queue_attributes", {"Attributes": {"QueueArn": _arn("sqs", "jobs")}})],
        rows=[_arn("sqs", "jobs")], failed=[_arn("sqs", "denied")]),
    "backup selections": dict(
        function=backup.selections, service="backup",
        parent_rows=[{"arn": _arn("backup", f"backup-plan:{p}"), "backup_plan_id": p} for p in ("gone", "denied", "daily")],
        responses=[("list_backup_selections", Exception("ResourceNotFoundException")),
                   ("list_backup_selections", Exception("AccessDeniedException")),
                   ("list_backup_selections", {"BackupSelectionsList": [
                       {"SelectionId": "s-1", "BackupPlanId": "daily"}]})],
        rows=[_arn("backup", "backup-plan:daily")], failed=[_arn("backup", "backup-plan:denied")]),
}


@pytest.mark.parametrize("name", sorted(PER_RESOURCE))
def test_per_resource_calls_skip_vanished_resources_and_note_failures(name):
    case = PER_RESOURCE[name]
    rows, failed = _run_fetch(case["function"], case["service"], case["responses"], case.get("parent_rows", ()))
    row_arns = [row.get("backup_plan_arn") or row["arn"] for row in rows]
    assert row_arns == case["rows"], f"{name}: rows for {row_arns}, failures for {failed}"
    assert failed == case["failed"], f"{name}: failures for {failed}, rows for {row_arns}"
