"""Organizations controls. moto makes the assessed account an organization's
management account; a member account's view (another management account,
SCPs it may not read) is stubbed."""

from cases import Case

ACCOUNT = "123456789012"
ACCOUNT_RESOURCE = f":::{ACCOUNT}"
MANAGEMENT = "999999999999"
ORG = "o-exampleorg1"


def organization(feature_set=None):
    def seed(session):
        if feature_set:
            session.client("organizations", region_name="us-east-1").create_organization(FeatureSet=feature_set)
        return {ACCOUNT_RESOURCE: "ok" if feature_set else "alarm"}
    return seed


def features(feature_set):
    def seed(session):
        session.client("organizations", region_name="us-east-1").create_organization(FeatureSet=feature_set)
        return {ACCOUNT_RESOURCE: "ok" if feature_set == "ALL" else "alarm"}
    return seed


def management_account(session):
    session.client("organizations", region_name="us-east-1").create_organization(FeatureSet="ALL")
    return {ACCOUNT_RESOURCE: "info"}


MEMBER = {"Organization": {
    "Id": ORG, "Arn": f"arn:aws:organizations::{MANAGEMENT}:organization/{ORG}", "FeatureSet": "ALL",
    "MasterAccountArn": f"arn:aws:organizations::{MANAGEMENT}:account/{ORG}/{MANAGEMENT}",
    "MasterAccountId": MANAGEMENT, "MasterAccountEmail": "aws@example.com"}}


def scp(policy_id, name, aws_managed=False) -> dict:
    return {"Id": policy_id, "Name": name, "AwsManaged": aws_managed, "Type": "SERVICE_CONTROL_POLICY",
            "Arn": f"arn:aws:organizations::{MANAGEMENT}:policy/{ORG}/service_control_policy/{policy_id}"}


FULL = scp("p-FullAWSAccess", "FullAWSAccess", aws_managed=True)


def member_scps(ou_policies) -> list:
    """A member account in an OU under the root, with these SCPs on the OU."""
    return [
        ("describe_organization", MEMBER),
        ("list_parents", {"Parents": [{"Id": "ou-root-workloads", "Type": "ORGANIZATIONAL_UNIT"}]}),
        ("list_parents", {"Parents": [{"Id": "r-root", "Type": "ROOT"}]}),
        ("list_policies_for_target", {"Policies": [FULL]}),
        ("list_policies_for_target", {"Policies": list(ou_policies)}),
        ("list_policies_for_target", {"Policies": [FULL]}),
    ]


CASES = [
    Case("organizations_account_in_organization", name="member", seed=organization("ALL")),
    Case("organizations_account_in_organization", name="standalone", seed=organization()),
    Case("organizations_all_features_enabled", name="all", seed=features("ALL")),
    Case("organizations_all_features_enabled", name="billing-only", seed=features("CONSOLIDATED_BILLING")),
    Case("organizations_scp_restricts_account", name="guarded", expect={ACCOUNT_RESOURCE: "ok"},
         stubs={"organizations": member_scps([FULL, scp("p-denyleave1", "=deny-leave, \"regions\"")])}),
    Case("organizations_scp_restricts_account", name="open", expect={ACCOUNT_RESOURCE: "alarm"},
         stubs={"organizations": member_scps([FULL])}),
    # A member account may not list its parents: unknown, not a failure.
    Case("organizations_scp_restricts_account", name="unreadable", expect={ACCOUNT_RESOURCE: "info"},
         stubs={"organizations": [("describe_organization", MEMBER),
                                  ("list_parents", Exception("AccessDeniedException", "You don't have permissions"))]}),
    Case("organizations_scp_restricts_account", name="management", seed=management_account),
    # Denied DescribeOrganization says nothing about membership: an error, not an alarm.
    Case("organizations_account_in_organization", name="denied",
         expect={f"arn:aws:organizations:us-east-1:{ACCOUNT}": "error"},
         stubs={"organizations": [("describe_organization", Exception("AccessDeniedException", "not allowed"))]}),
]
