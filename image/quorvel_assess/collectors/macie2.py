"""Amazon Macie: whether it runs in each region, and whether it discovers
sensitive data in S3 by itself (automated sensitive data discovery).

Macie is opt-in, and GetMacieSession tells an account that never enabled
it apart from one whose identity may not ask only by its message: both are
AccessDeniedException, the first saying that Macie is not enabled. That
answer is a verdict (not enabled), every other failure an error.

In an organisation, a member's automated discovery is set by its Macie
administrator account; the table records the administrator, and asks for
the configuration only where the account decides it itself.
"""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns

NOT_ENABLED_CODES = {"AccessDeniedException", "ResourceNotFoundException"}
NOT_ENABLED_PHRASE = "not enabled"


def _not_enabled(error: ClientError) -> bool:
    details = error.response.get("Error", {})
    code, message = details.get("Code"), str(details.get("Message") or "")
    if code == "ResourceNotFoundException":
        return True
    return code in NOT_ENABLED_CODES and NOT_ENABLED_PHRASE in message.lower()


def sessions(fetch):
    client = fetch.client()
    row = {"region_arn": f"arn:{fetch.partition}:macie2:{fetch.region}:{fetch.account_id}", "enabled": False}
    try:
        session = client.get_macie_session()
    except ClientError as error:
        if not _not_enabled(error):
            raise
        yield row
        return
    administrator = client.get_administrator_account().get("administrator") or {}
    yield dict(row, enabled=True, status=session.get("status"), created_at=session.get("createdAt"),
               administrator_account_id=administrator.get("accountId"),
               administrator_relationship=administrator.get("relationshipStatus"))


def automated_discovery(fetch):
    for session in fetch.parent_rows:
        if not session["enabled"] or session.get("administrator_account_id"):
            continue
        configuration = fetch.client().get_automated_discovery_configuration()
        yield {"region_arn": session["region_arn"], "status": configuration.get("status"),
               "first_enabled_at": configuration.get("firstEnabledAt"),
               "disabled_at": configuration.get("disabledAt")}


TABLES = [
    Table(
        name="aws_macie_session",
        service="macie2",
        scope=REGIONAL,
        description="One row per region: whether Macie is enabled there (status ENABLED or PAUSED), and the "
                    "Macie administrator account that manages this one, if any.",
        columns=columns("region_arn", ("enabled", "boolean"), "status", ("created_at", "timestamptz"),
                        "administrator_account_id", "administrator_relationship"),
        fetch=sessions,
        calls=("GetMacieSession", "GetAdministratorAccount"),
    ),
    Table(
        name="aws_macie_automated_discovery",
        service="macie2",
        scope=REGIONAL,
        parent="aws_macie_session",
        description="Where Macie is enabled and the account is no member of another's: whether automated "
                    "sensitive data discovery is ENABLED or DISABLED.",
        columns=columns("region_arn", "status", ("first_enabled_at", "timestamptz"), ("disabled_at", "timestamptz")),
        fetch=automated_discovery,
        calls=("GetAutomatedDiscoveryConfiguration",),
    ),
]
