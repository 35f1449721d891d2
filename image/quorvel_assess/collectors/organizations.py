"""AWS Organizations, seen from the assessed account: whether it belongs to
an organization, and the service control policies that apply to it.

Organizations is global. DescribeOrganization works from any member
account; ListParents and ListPoliciesForTarget only from the management
account or a delegated administrator, so a member account usually cannot
read its SCPs: that is recorded as such, not as a failure.
"""

from botocore.exceptions import ClientError

from .table import GLOBAL, Table, columns

NOT_IN_ORGANIZATION = "AWSOrganizationsNotInUseException"
# What a member account gets when it asks about the organization's structure.
UNREADABLE = {"AccessDeniedException", "AccessDenied", NOT_IN_ORGANIZATION}
SCP = "SERVICE_CONTROL_POLICY"
# A chain of parents is at most five OUs deep under the root; the bound only
# guards against a loop in a faulty answer.
MAX_DEPTH = 10


def _account_arn(fetch) -> str:
    return f"arn:{fetch.partition}:::{fetch.account_id}"


def organization(fetch):
    row = {"account_arn": _account_arn(fetch), "in_organization": False}
    try:
        details = fetch.client().describe_organization()["Organization"]
    except ClientError as error:
        if error.response["Error"]["Code"] != NOT_IN_ORGANIZATION:
            raise
        yield row
        return
    master = details.get("MasterAccountId")
    row.update({
        "in_organization": True,
        "organization_id": details.get("Id"),
        "arn": details.get("Arn"),
        "feature_set": details.get("FeatureSet"),
        "master_account_id": master,
        "master_account_arn": details.get("MasterAccountArn"),
        "is_management_account": master == fetch.account_id,
    })
    yield row


def _parents(fetch, child_id: str) -> list:
    """The account's targets from itself up to the root: [(id, type), ...]."""
    chain = [(child_id, "ACCOUNT")]
    current = child_id
    for _ in range(MAX_DEPTH):
        parents = list(fetch.paginate("list_parents", "Parents", ChildId=current))
        if not parents:
            break
        parent = parents[0]
        chain.append((parent["Id"], parent["Type"]))
        if parent["Type"] == "ROOT":
            break
        current = parent["Id"]
    return chain


def _scps(fetch, chain) -> list:
    policies = []
    for target_id, target_type in chain:
        for policy in fetch.paginate("list_policies_for_target", "Policies", TargetId=target_id, Filter=SCP):
            policies.append({"Id": policy.get("Id"), "Name": policy.get("Name"), "AwsManaged": policy.get("AwsManaged"),
                             "TargetId": target_id, "TargetType": target_type})
    return policies


def account_scps(fetch):
    for parent in fetch.parent_rows:
        if not parent.get("in_organization"):
            continue
        row = {"account_arn": parent["account_arn"], "readable": True}
        try:
            chain = _parents(fetch, fetch.account_id)
            row["targets"] = [{"Id": i, "Type": t} for i, t in chain]
            row["policies"] = _scps(fetch, chain)
        except ClientError as error:
            code = error.response["Error"]["Code"]
            if code not in UNREADABLE:
                raise
            row.update(readable=False, unreadable_reason=f"{code}: {error.response['Error'].get('Message', '')}")
        yield row


TABLES = [
    Table(
        name="aws_organizations_organization",
        service="organizations",
        scope=GLOBAL,
        description="Whether the account belongs to an organization, which one, and its feature set.",
        columns=columns("account_arn", ("in_organization", "boolean"), "organization_id", "arn", "feature_set",
                        "master_account_id", "master_account_arn", ("is_management_account", "boolean")),
        fetch=organization,
        calls=("DescribeOrganization",),
    ),
    Table(
        name="aws_organizations_account_scp",
        service="organizations",
        scope=GLOBAL,
        parent="aws_organizations_organization",
        description="The service control policies attached to the account, its OUs and the root; "
                    "readable is false where the account may not read them (a member account).",
        columns=columns("account_arn", ("readable", "boolean"), "unreadable_reason", ("targets", "jsonb"),
                        ("policies", "jsonb")),
        fetch=account_scps,
        calls=("ListParents", "ListPoliciesForTarget"),
    ),
]
