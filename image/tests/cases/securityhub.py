from cases import Case

ACCOUNT = "123456789012"
HUB = {"HubArn": f"arn:aws:securityhub:eu-west-1:{ACCOUNT}:hub/default", "SubscribedAt": "2024-03-01T10:00:00.000Z",
       "AutoEnableControls": True, "ControlFindingGenerator": "SECURITY_CONTROL"}

# moto has no DescribeHub: each region answers for itself. A region that is
# not subscribed answers InvalidAccessException; a caller without the
# permission, AccessDeniedException, which is no verdict at all.
CASES = [
    Case("securityhub_enabled",
         stubs={"securityhub@eu-west-1": [("describe_hub", HUB)],
                "securityhub@us-east-1": [("describe_hub", Exception(
                    "InvalidAccessException", f"Account {ACCOUNT} is not subscribed to AWS Security Hub"))],
                "securityhub@ap-southeast-2": [("describe_hub", Exception(
                    "AccessDeniedException", "User is not authorized to perform: securityhub:DescribeHub"))]},
         regions=("eu-west-1", "us-east-1", "ap-southeast-2"),
         expect={f"securityhub:eu-west-1:{ACCOUNT}": "ok", f"securityhub:us-east-1:{ACCOUNT}": "alarm",
                 f"securityhub:ap-southeast-2:{ACCOUNT}": "error"}),
]
