"""Inspector controls: scanning turned on in moto in one region and turned
off in the other; an account status AWS could not give, and an answer
that lists no status for the account (one that never enabled Inspector
there), are stubbed."""

from cases import Case

ACCOUNT = "123456789012"
SCAN_TYPES = ["EC2", "ECR", "LAMBDA", "LAMBDA_CODE"]


def scanning(session):
    session.client("inspector2", region_name="eu-west-1").enable(accountIds=[ACCOUNT], resourceTypes=SCAN_TYPES)
    east = session.client("inspector2", region_name="us-east-1")
    east.enable(accountIds=[ACCOUNT], resourceTypes=SCAN_TYPES)
    east.disable(accountIds=[ACCOUNT], resourceTypes=SCAN_TYPES)
    return {f"inspector2:eu-west-1:{ACCOUNT}": "ok", f"inspector2:us-east-1:{ACCOUNT}": "alarm"}


# The call succeeds but names this account among those it failed for.
FAILED_ACCOUNT = {"inspector2": [("batch_get_account_status", {"accounts": [], "failedAccounts": [
    {"accountId": ACCOUNT, "errorCode": "ACCESS_DENIED", "errorMessage": "The account is not a member"}]},
    {"accountIds": [ACCOUNT]})]}

# Neither a status nor a failure for the account: never enabled there.
NOT_LISTED = {"inspector2": [("batch_get_account_status", {"accounts": [], "failedAccounts": []},
                              {"accountIds": [ACCOUNT]})]}

CASES = [
    Case("inspector_ec2_scanning_enabled", seed=scanning),
    Case("inspector_ecr_scanning_enabled", seed=scanning),
    Case("inspector_lambda_scanning_enabled", seed=scanning),
    Case("inspector_lambda_code_scanning_enabled", seed=scanning),
    Case("inspector_ec2_scanning_enabled", name="failed-account", stubs=FAILED_ACCOUNT, regions=("eu-west-1",),
         expect={f"inspector2:eu-west-1:{ACCOUNT}": "error"}),
    Case("inspector_ecr_scanning_enabled", name="not-listed", stubs=NOT_LISTED, regions=("eu-west-1",),
         expect={f"inspector2:eu-west-1:{ACCOUNT}": "alarm"}),
]
