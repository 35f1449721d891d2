"""Lambda: functions (runtime, environment variables that look like
hard-coded secrets), their resource policies and their function URLs.

The module cannot be named after the service ("lambda" is a Python
keyword); its tables still call the boto3 service "lambda".

The environment's values never reach the inventory: the collector keeps the
variables' names and, for those that look like a secret, why they do.
"""

from botocore.exceptions import ClientError

from . import resource_policy
from .secret_text import secret_suspicion
from .table import REGIONAL, Table, columns


def _environment(function) -> tuple:
    """(names, suspected secrets) of the function's environment variables."""
    variables = (function.get("Environment") or {}).get("Variables") or {}
    names = sorted(variables)
    suspected = [{"name": name, "why": why} for name in names if (why := secret_suspicion(name, variables[name]))]
    return names, suspected


def functions(fetch):
    for function in fetch.paginate("list_functions", "Functions"):
        names, suspected = _environment(function)
        yield {
            "function_name": function["FunctionName"],
            "arn": function["FunctionArn"],
            "runtime": function.get("Runtime"),
            "package_type": function.get("PackageType", "Zip"),
            "role": function.get("Role"),
            "last_modified": function.get("LastModified"),
            "architectures": function.get("Architectures", []),
            "kms_key_arn": function.get("KMSKeyArn"),
            "environment_variable_names": names,
            "suspected_secret_variables": suspected,
            "environment_error": ((function.get("Environment") or {}).get("Error") or {}).get("ErrorCode"),
        }


def function_policies(fetch):
    client = fetch.client()

    def policy_of(function):
        try:
            document = client.get_policy(FunctionName=function["arn"])["Policy"]
        except ClientError as error:
            if error.response["Error"]["Code"] != "ResourceNotFoundException":
                fetch.resource_failed(function["arn"], error)
                return []
            document = None  # the function has no resource policy
        policy = resource_policy.parse(document)
        return [{"arn": function["arn"], "function_name": function["function_name"], "policy": policy,
                 "public_statements": resource_policy.public_statements(policy)}]

    yield from fetch.each(fetch.parent_rows, policy_of)


def function_urls(fetch):
    """Every URL of every function: the unqualified function's and its aliases'."""
    def urls_of(function):
        try:
            configs = list(fetch.paginate("list_function_url_configs", "FunctionUrlConfigs",
                                          FunctionName=function["arn"]))
        except ClientError as error:
            if error.response["Error"]["Code"] != "ResourceNotFoundException":
                fetch.resource_failed(function["arn"], error)
            return []
        return [{"arn": function["arn"], "function_name": function["function_name"],
                 "url_function_arn": config.get("FunctionArn"), "function_url": config.get("FunctionUrl"),
                 "auth_type": config.get("AuthType"), "cors": config.get("Cors")} for config in configs]

    yield from fetch.each(fetch.parent_rows, urls_of)


TABLES = [
    Table(
        name="aws_lambda_function",
        service="lambda",
        scope=REGIONAL,
        description="Functions: runtime, package type, and the names (never the values) of their environment "
                    "variables, with those that look like hard-coded secrets and why.",
        columns=columns(
            "function_name", "arn", "runtime", "package_type", "role", "last_modified",
            ("architectures", "text[]"), "kms_key_arn", ("environment_variable_names", "text[]"),
            ("suspected_secret_variables", "jsonb"), "environment_error",
        ),
        fetch=functions,
        calls=("ListFunctions",),
    ),
    Table(
        name="aws_lambda_function_policy",
        service="lambda",
        scope=REGIONAL,
        parent="aws_lambda_function",
        description="Each function's resource policy (null when it has none) and the statements that let anyone "
                    "invoke or manage it.",
        columns=columns("arn", "function_name", ("policy", "jsonb"), ("public_statements", "jsonb")),
        fetch=function_policies,
        calls=("GetPolicy",),
    ),
    Table(
        name="aws_lambda_function_url",
        service="lambda",
        scope=REGIONAL,
        parent="aws_lambda_function",
        description="Function URLs (of functions and their aliases) and how callers authenticate.",
        columns=columns("arn", "function_name", "url_function_arn", "function_url", "auth_type", ("cors", "jsonb")),
        fetch=function_urls,
        calls=("ListFunctionUrlConfigs",),
    ),
]
