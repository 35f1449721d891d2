"""Denials by an organisation's policies: which policy AWS names in its
message, the advice each gets, the regions a service control policy shuts,
and how the evaluation reports them (one info row, no gaps)."""

import pytest
from botocore.exceptions import ClientError

from quorvel_assess import evaluate, region_policy
from quorvel_assess.collect import CollectionError
from quorvel_assess.denials import (IDENTITY_POLICY, PERMISSIONS_BOUNDARY, RESOURCE_CONTROL_POLICY, RESOURCE_POLICY,
                                    SERVICE_CONTROL_POLICY, SESSION_POLICY, UNNAMED, VPC_ENDPOINT_POLICY, classify)

from conftest import ACCOUNT
from test_evaluate import SG, VERDICT, context, control, groups  # noqa: F401 - groups is a fixture

USER = f"User: arn:aws:iam::{ACCOUNT}:user/assessor is not authorized to perform: ec2:DescribeVpcs"
SCP_MESSAGE = f"{USER} with an explicit deny in a service control policy"


@pytest.mark.parametrize("code, message, kind, explicit", [
    ("UnauthorizedOperation", "You are not authorized to perform this operation. " + SCP_MESSAGE
     + ". Encoded authorization failure message: abc", SERVICE_CONTROL_POLICY, True),
    ("AccessDeniedException", f"{USER} because no service control policy allows the ec2:DescribeVpcs action",
     SERVICE_CONTROL_POLICY, False),
    ("AccessDenied", f"{USER} on resource: arn:aws:s3:::b with an explicit deny in a resource control policy",
     RESOURCE_CONTROL_POLICY, True),
    ("AccessDenied", f"{USER} because no permissions boundary allows the ec2:DescribeVpcs action",
     PERMISSIONS_BOUNDARY, False),
    ("AccessDenied", f"{USER} with an explicit deny in a session policy", SESSION_POLICY, True),
    ("AccessDenied", f"{USER} with an explicit deny in a VPC endpoint policy", VPC_ENDPOINT_POLICY, True),
    ("AccessDenied", f"{USER} with an explicit deny in a resource-based policy", RESOURCE_POLICY, True),
    ("AccessDenied", f"{USER} with an explicit deny in an identity-based policy", IDENTITY_POLICY, True),
    ("AccessDenied", f"{USER} because no identity-based policy allows the ec2:DescribeVpcs action",
     IDENTITY_POLICY, False),
    # The words in a name are not AWS's sentence: the sentence decides.
    ("AccessDenied", f"User: arn:aws:iam::{ACCOUNT}:user/service-control-policy is not authorized to perform: "
     "ec2:DescribeVpcs because no identity-based policy allows the ec2:DescribeVpcs action", IDENTITY_POLICY, False),
    ("AuthorizationError", "not authorized", UNNAMED, False),
])
def test_the_policy_aws_names_decides_the_kind_of_denial(code, message, kind, explicit):
    denial = classify(code, message)
    assert (denial.kind, denial.explicit) == (kind, explicit)


def test_an_error_that_is_no_denial_has_no_kind_whatever_its_text():
    assert classify("Throttling", SCP_MESSAGE) is None
    assert classify("UnknownOperationException", SCP_MESSAGE) is None


@pytest.mark.parametrize("message, advice", [
    (SCP_MESSAGE, "a service control policy of the organisation denies ec2:DescribeSecurityGroups in eu-west-1: "
                  "this account cannot change that; ask the organisation's administrators, or leave the region out "
                  "with quorvel_regions"),
    (f"{USER} because no permissions boundary allows it", "permissions boundary does not let it use "
                                                          "ec2:DescribeSecurityGroups"),
    (f"{USER} with an explicit deny in a session policy", "the session policy given when the session was made"),
    (f"{USER} with an explicit deny in an identity-based policy", "a Deny statement in the identity's own policies "
                                                                  "refuses ec2:DescribeSecurityGroups"),
    (f"{USER} because no identity-based policy allows it", "the identity needs the IAM action "
                                                           "ec2:DescribeSecurityGroups"),
    ("not allowed", "the identity needs the IAM action ec2:DescribeSecurityGroups"),
])
def test_an_error_row_gives_the_advice_of_the_policy_that_denied(groups, reader, message, advice):
    denial = CollectionError(SG, "eu-west-1", "DescribeSecurityGroups", "UnauthorizedOperation", message)
    findings = evaluate.evaluate_control(reader, context([denial]), control(VERDICT))
    errors = [f.reason for f in findings if f.status == "error"]
    assert len(errors) == 1 and advice in errors[0], errors
    if "service control policy" not in message:
        assert "service control policy" not in errors[0], errors


def scp_denied(region):
    return ("DescribeAvailabilityZones", "UnauthorizedOperation", f"{SCP_MESSAGE.replace('DescribeVpcs', 'X')} {region}")


@pytest.mark.parametrize("answers, excluded", [
    # Denied by an SCP in two regions while it answers in another: both shut.
    ({"us-east-1": None, "ap-south-1": scp_denied("ap-south-1"), "sa-east-1": scp_denied("sa-east-1")},
     ["ap-south-1", "sa-east-1"]),
    # Denied by an SCP everywhere: a denial of the probe's API, no region shut.
    ({"us-east-1": scp_denied("us-east-1"), "ap-south-1": scp_denied("ap-south-1")}, []),
    # Denied by the identity's own policy, or failing otherwise: no region shut.
    ({"us-east-1": None, "ap-south-1": ("DescribeAvailabilityZones", "UnauthorizedOperation", "not authorized")}, []),
    ({"us-east-1": None, "ap-south-1": ("DescribeAvailabilityZones", "RequestLimitExceeded", SCP_MESSAGE)}, []),
    ({"us-east-1": None, "ap-south-1": None}, []),
])
def test_a_region_is_shut_when_an_scp_denies_the_probe_there_and_not_everywhere(answers, excluded):
    assert list(region_policy.excluded_regions(answers)) == excluded


def test_the_probe_asks_every_region_and_keeps_awss_answer():
    class Client:
        def __init__(self, region):
            self.region = region

        def describe_availability_zones(self):
            if self.region != "us-east-1":
                raise ClientError({"Error": {"Code": "UnauthorizedOperation", "Message": SCP_MESSAGE}},
                                  "DescribeAvailabilityZones")
            return {"AvailabilityZones": []}

    class Clients:
        def get(self, service, region):
            assert service == "ec2"
            return Client(region)

    answers = region_policy.probe(Clients(), ["eu-west-1", "us-east-1"])
    assert answers == {"us-east-1": None,
                       "eu-west-1": ("DescribeAvailabilityZones", "UnauthorizedOperation", SCP_MESSAGE)}
    assert list(region_policy.excluded_regions(answers)) == ["eu-west-1"]


def shut_context(errors):
    ctx = context(errors, regions=("ap-south-1", "eu-west-1", "us-east-1"), control_list=[control(VERDICT)])
    ctx.collection.excluded = {"ap-south-1": SCP_MESSAGE}
    return ctx


def test_a_shut_region_is_one_info_row_and_its_denials_no_error_rows(groups):
    denied = CollectionError(SG, "ap-south-1", "DescribeSecurityGroups", "UnauthorizedOperation", SCP_MESSAGE)
    findings = evaluate.evaluate(groups, shut_context([denied]))
    shown = [(f.control_id, f.status, f.region, f.reason) for f in findings]
    assert findings[0].control_id == "region_excluded" and findings[0].status == "info", shown
    assert findings[0].region == "ap-south-1" and findings[0].resource == f"arn:aws::ap-south-1:{ACCOUNT}", shown
    for words in ("Region ap-south-1 is not assessed", "service control policy", "quorvel_regions",
                  "organisation's administrators"):
        assert words in findings[0].reason, shown
    assert [f.status for f in findings[1:]] == ["alarm", "ok"], shown


def test_a_shut_region_is_no_gap_for_an_account_wide_verdict_but_its_other_failures_are(groups, reader):
    wide = control("select 'arn:aws:cloudtrail::1' as resource, 'alarm' as status, 'none' as reason, '' as region, "
                   f"account_id from {SG} limit 1")
    denied = CollectionError(SG, "ap-south-1", "DescribeSecurityGroups", "UnauthorizedOperation", SCP_MESSAGE)
    findings = evaluate.evaluate_control(reader, shut_context([denied]), wide)
    assert [(f.status, f.reason) for f in findings] == [("alarm", "none")]
    # A failure there that no SCP explains is still a gap, with its own row.
    throttled = CollectionError(SG, "ap-south-1", "DescribeSecurityGroups", "RequestLimitExceeded", "slow down")
    findings = evaluate.evaluate_control(reader, shut_context([denied, throttled]), wide)
    assert sorted(f.status for f in findings) == ["error", "error"], [(f.status, f.reason) for f in findings]
    assert any("RequestLimitExceeded" in f.reason for f in findings)


def test_an_scp_denial_in_an_open_region_stays_an_error_row_with_scp_advice(groups):
    denied = CollectionError(SG, "eu-west-1", "DescribeSecurityGroups", "UnauthorizedOperation", SCP_MESSAGE)
    findings = evaluate.evaluate(groups, shut_context([denied]))
    errors = [f for f in findings if f.status == "error"]
    assert len(errors) == 1 and errors[0].region == "eu-west-1"
    assert "a service control policy of the organisation denies ec2:DescribeSecurityGroups in eu-west-1" \
        in errors[0].reason
    assert [f.region for f in findings if f.control_id == "region_excluded"] == ["ap-south-1"]


def test_the_assembled_packages_keep_what_proves_an_account_wide_verdict(library):
    # The multi-region trail and the alarm chain ask whether some trail (and
    # filter, and alarm) exists: a witness read in one region proves ok.
    wide = {c.id: c.account_wide for c in library.values()
            if c.id == "cloudtrail_multi_region_trail" or c.id.startswith("cloudwatch_alarm_")}
    assert len(wide) >= 2 and set(wide.values()) == {"any"}, wide
