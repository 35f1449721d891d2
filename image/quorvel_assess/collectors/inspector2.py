"""Amazon Inspector: which kinds of resources it scans for vulnerabilities
in each region (EC2 instances, ECR images, Lambda functions and Lambda
code).

Inspector is opt-in. An account that never turned it on is no error: AWS
answers DISABLED for it, or lists no status for it at all, and the table
records either as it does any other status (null for none).
"""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns

# The scan types of BatchGetAccountStatus's resourceState, by column.
SCAN_TYPES = {"ec2_status": "ec2", "ecr_status": "ecr", "lambda_status": "lambda", "lambda_code_status": "lambdaCode"}


def account_status(fetch):
    response = fetch.client().batch_get_account_status(accountIds=[fetch.account_id])
    for failed in response.get("failedAccounts") or []:
        if failed.get("accountId") == fetch.account_id:
            # The call went through but Inspector could not give this
            # account's status: an error of the table, in AWS's own words.
            raise ClientError({"Error": {"Code": failed.get("errorCode") or "FailedAccount",
                                         "Message": failed.get("errorMessage") or "no status for the account"}},
                              "BatchGetAccountStatus")
    # An account that never enabled Inspector in the region may be listed
    # nowhere: its statuses stay null, which the controls read as never
    # enabled.
    states = [a for a in response.get("accounts") or [] if a.get("accountId") == fetch.account_id]
    state = states[0] if states else {}
    resources = state.get("resourceState") or {}
    yield {
        "region_arn": f"arn:{fetch.partition}:inspector2:{fetch.region}:{fetch.account_id}",
        "status": (state.get("state") or {}).get("status"),
        **{column: (resources.get(key) or {}).get("status") for column, key in SCAN_TYPES.items()},
    }


TABLES = [
    Table(
        name="aws_inspector2_account_status",
        service="inspector2",
        scope=REGIONAL,
        description="One row per region: Inspector's status for the account and for each scan type (EC2, ECR, "
                    "Lambda standard and Lambda code scanning): ENABLED, DISABLED, ENABLING, SUSPENDED, ..., or null "
                    "where Inspector lists no status for the account.",
        columns=columns("region_arn", "status", "ec2_status", "ecr_status", "lambda_status", "lambda_code_status"),
        fetch=account_status,
        calls=("BatchGetAccountStatus",),
    ),
]
