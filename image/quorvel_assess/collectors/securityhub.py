"""Security Hub: whether the account subscribes to it in each region."""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns

# DescribeHub's answers for an account that has not enabled Security Hub in
# the region.
NOT_ENABLED = {"InvalidAccessException", "ResourceNotFoundException"}


def hubs(fetch):
    region_arn = f"arn:{fetch.partition}:securityhub:{fetch.region}:{fetch.account_id}"
    try:
        hub = fetch.client().describe_hub()
    except ClientError as error:
        if error.response["Error"]["Code"] not in NOT_ENABLED:
            raise
        hub = None
    hub = hub or {}
    yield {
        "region_arn": region_arn,
        "enabled": bool(hub.get("HubArn")),
        "hub_arn": hub.get("HubArn"),
        "subscribed_at": hub.get("SubscribedAt"),
        "auto_enable_controls": hub.get("AutoEnableControls"),
        "control_finding_generator": hub.get("ControlFindingGenerator"),
    }


TABLES = [
    Table(
        name="aws_securityhub_hub",
        service="securityhub",
        scope=REGIONAL,
        description="One row per region: whether Security Hub is enabled there (enabled) and its hub's settings.",
        columns=columns("region_arn", ("enabled", "boolean"), "hub_arn", ("subscribed_at", "timestamptz"),
                        ("auto_enable_controls", "boolean"), "control_finding_generator"),
        fetch=hubs,
        calls=("DescribeHub",),
    ),
]
