"""The least-privilege policy, proven against the double with its IAM
enforcement on: an identity holding only assessment-policy.json runs every
package without a denial, and an identity missing one action gets error
rows that name the call and the action, while every other control runs.

moto's enforcement is its own evaluation of identity policies: close to
AWS's, not identical. Where it fails a call for a reason that is not a
denial, the test tells the artefact apart by its error code and lists it in
ARTEFACTS, with what it is; such calls are not proven here, their actions
are AWS's as its IAM documentation names them:
- its signature check of some REST-style services answers
  SignatureDoesNotMatch (GuardDuty, OpenSearch Service), or, for
  CloudFront, a 403 without a body or an error code, whatever the
  identity's policy says;
- an API it lacks answers HTTP 404 (Macie, the account contact API, S3
  Control's ListAccessPoints), or, in process, raises NotImplementedError
  (Systems Manager's GetServiceSetting and ListResourceComplianceSummaries).
"""

import json

import boto3
import pytest
from moto.core.responses import ActionAuthenticatorMixin
from moto import settings

from quorvel_assess import check, packages, permissions, session, views
from quorvel_assess.collectors import registry

import cases.cloudfront
import cases.codebuild
import cases.ec2
import cases.efs
import cases.inspector2
import cases.eks
import cases.opensearch
import cases.redshift
import cases.s3
import cases.ssm
from conftest import ACCOUNT

# Error codes of the double that are not a verdict on our permissions, and
# the API calls a code is an artefact for ("" for any).
ARTEFACTS = {
    "SignatureDoesNotMatch": "",
    "HTTP 404": "",
    "InvalidClientTokenId": "",
    "NotImplementedError": "ssm:",
    # A real denial always names its code; this is the double's failed
    # signature check of CloudFront, which it answers without a body.
    "HTTP 403": "cloudfront:",
}
DENIAL_WORDS = ("AccessDenied", "UnauthorizedOperation", "not authorized", "AuthorizationError")
DROPPED = "ec2:DescribeSecurityGroups"


# The double names some actions otherwise than AWS: it takes the prefix from
# the request's SigV4 signing name (monitoring:DescribeAlarms where AWS
# checks cloudwatch:DescribeAlarms), checks S3 Control's account-level
# GetPublicAccessBlock as s3:GetPublicAccessBlock, not
# s3:GetAccountPublicAccessBlock, and checks the bucket calls its action map
# does not know (a bucket's public access block, ownership controls and
# default encryption) as s3:ListBucket. The identities get the double's twin
# of each such action as well; the policy under test keeps AWS's.
SIGNING_NAMES = {"cloudwatch": "monitoring"}
DOUBLE_ACTIONS = {"s3:GetAccountPublicAccessBlock": "s3:GetPublicAccessBlock",
                  "s3:GetBucketPublicAccessBlock": "s3:ListBucket",
                  "s3:GetBucketOwnershipControls": "s3:ListBucket",
                  "s3:GetEncryptionConfiguration": "s3:ListBucket"}


def _double_twin(action: str):
    prefix, _, name = action.partition(":")
    if prefix in SIGNING_NAMES:
        return f"{SIGNING_NAMES[prefix]}:{name}"
    return DOUBLE_ACTIONS.get(action)


def _as_the_double_checks(document) -> dict:
    statement = document["Statement"][0]
    twins = [twin for action in statement["Action"] if (twin := _double_twin(action))]
    return dict(document, Statement=[dict(statement, Action=statement["Action"] + twins)])


def _user_with_policy(iam, name, document) -> boto3.Session:
    document = _as_the_double_checks(document)
    iam.create_user(UserName=name)
    iam.put_user_policy(UserName=name, PolicyName="assessment", PolicyDocument=json.dumps(document))
    key = iam.create_access_key(UserName=name)["AccessKey"]
    return boto3.Session(aws_access_key_id=key["AccessKeyId"], aws_secret_access_key=key["SecretAccessKey"],
                         region_name="us-east-1")


# Resources of the services whose calls about single resources (a
# cluster's details, a project's settings, a document's sharing, a launch
# template's versions, a trail's selectors, a bucket's settings) only run
# when there is something to ask about: the fixture accounts of their
# controls.
SEEDERS = (cases.codebuild.projects, cases.eks.clusters, cases.efs.file_systems, cases.opensearch.domains,
           cases.redshift.clusters, cases.ssm.documents, cases.ec2.launch_template_addresses,
           cases.cloudfront.distributions, cases.s3.object_logging, cases.inspector2.scanning)


@pytest.fixture
def enforced(aws, monkeypatch):
    """An account with one of each kind of resource, two identities, then
    enforcement on: one identity with the whole policy, one without DROPPED."""
    for seed in SEEDERS:
        seed(aws)
    iam = aws.client("iam")
    full = permissions.policy(registry().values())
    partial = json.loads(json.dumps(full))
    partial["Statement"][0]["Action"].remove(DROPPED)
    identities = {"full": _user_with_policy(iam, "auditor", full),
                  "partial": _user_with_policy(iam, "auditor-partial", partial)}
    monkeypatch.setattr(settings, "INITIAL_NO_AUTH_ACTION_COUNT", 0)
    monkeypatch.setattr(ActionAuthenticatorMixin, "request_count", 0)
    monkeypatch.setenv("QUORVEL_REGIONS", "eu-west-1,us-east-1")
    return identities


def _assess(db, boto_session, package_dir, monkeypatch):
    def signed_in(target):
        caller = boto_session.client("sts").get_caller_identity()
        return session.Identity(session=boto_session, account_id=ACCOUNT, partition="aws",
                                caller_arn=caller["Arn"], home_region="us-east-1")

    monkeypatch.setattr(session, "open_session", signed_in)
    package = packages.load(package_dir, known_tables=views.known_names())
    findings, _ = check.assess(db, package, session.Target("auditor"), workers=4, quiet=True)
    return findings


def _denials(findings):
    return [f for f in findings if f.status == "error" and any(w in f.reason for w in DENIAL_WORDS)]


def _explained(reason: str) -> bool:
    return any(code in reason and reason.startswith(calls) for code, calls in ARTEFACTS.items())


def _artefacts(findings):
    return [f for f in findings if f.status == "error" and not any(w in f.reason for w in DENIAL_WORDS)]


@pytest.mark.parametrize("package_name", ["aws-top-10", "aws-well-architected", "vez-orirar"])
def test_the_policy_is_enough_for_every_package(db, enforced, assembled, package_name, monkeypatch):
    findings = _assess(db, enforced["full"], assembled / package_name, monkeypatch)
    shown = "\n".join(f"  {f.control_id}: {f.reason}" for f in _denials(findings))
    assert not _denials(findings), f"denied with the whole policy:\n{shown}"
    unexplained = [f for f in _artefacts(findings) if not _explained(f.reason)]
    assert not unexplained, "\n".join(f"  {f.control_id}: {f.reason}" for f in unexplained)


def test_a_missing_action_is_named_and_the_other_controls_still_run(db, enforced, assembled, monkeypatch):
    findings = _assess(db, enforced["partial"], assembled / "vez-orirar", monkeypatch)
    denied = _denials(findings)
    assert denied, "dropping an action denied nothing"
    for finding in denied:
        assert DROPPED in finding.reason and f"IAM action {DROPPED}" in finding.reason, finding.reason
    needs_it = {c.id for c in packages.load(assembled / "vez-orirar").controls
                if "aws_ec2_security_group" in c.tables}
    assert {f.control_id for f in denied} == needs_it
    verdicts = {f.control_id for f in findings if f.status in ("ok", "alarm", "skip")}
    assert verdicts - needs_it, "no other control gave a verdict"
