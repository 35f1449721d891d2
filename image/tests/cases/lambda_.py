import io
import json
import zipfile

from cases import Case

REGION = "eu-west-1"
ACCOUNT = "123456789012"


def _code() -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("handler.py", "def handler(event, context):\n    return event\n")
    return buffer.getvalue()


def _role(session) -> str:
    iam = session.client("iam")
    trust = {"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "sts:AssumeRole",
                                                     "Principal": {"Service": "lambda.amazonaws.com"}}]}
    try:
        return iam.create_role(RoleName="function-role", AssumeRolePolicyDocument=json.dumps(trust))["Role"]["Arn"]
    except iam.exceptions.EntityAlreadyExistsException:
        return iam.get_role(RoleName="function-role")["Role"]["Arn"]


def _function(session, name, runtime="python3.13", variables=None, **settings):
    client = session.client("lambda", region_name=REGION)
    if runtime is not None:
        settings.update(Runtime=runtime, Handler="handler.handler", Code={"ZipFile": _code()})
    if variables is not None:
        settings["Environment"] = {"Variables": variables}
    return client.create_function(FunctionName=name, Role=_role(session), **settings)["FunctionArn"]


def runtimes(session):
    # Passing runtimes have no date in the table: one with a future date
    # would start failing on that date.
    expected = {}
    for name, runtime, status in [("old-node", "nodejs12.x", "alarm"), ("old-python", "python3.8", "alarm"),
                                  ("go-al1", "go1.x", "alarm"), ("current-python", "python3.13", "ok"),
                                  ("current-node", "nodejs24.x", "ok"), ("unlisted-java", "java21", "ok")]:
        _function(session, name, runtime)
        expected[f":function:{name}"] = status
    return expected


# The values below must never reach the inventory; only the names may.
SECRET_VALUES = {
    "AWS_ACCESS_KEY_ID": "AKIAIOSFODNN7EXAMPLE",
    "DB_PASSWORD": "hunter2-but-longer",
    "DATABASE_URL": "postgres://app:s3cr3t-pass@db.internal:5432/app",
}
CLEAN_VARIABLES = {
    "DB_PASSWORD_SECRET_ARN": f"arn:aws:secretsmanager:{REGION}:{ACCOUNT}:secret:db-AbCdEf",
    "API_TOKEN_PARAMETER": "/prod/api/token",
    "TOKEN_TTL": "3600",
    "LOG_LEVEL": "debug",
    "SERVICE_URL": "https://api.example.com/v1",
}


def environment(session):
    _function(session, "leaky", variables=dict(SECRET_VALUES, **CLEAN_VARIABLES))
    _function(session, "clean", variables=CLEAN_VARIABLES)
    _function(session, "bare")
    # Names are free text in the double: quotes and SQL must stay text.
    _function(session, "odd-names", variables={"x'); drop table aws_lambda_function; --": "1",
                                               "SECRET_\u00e9'\"": "plain-literal-value"})
    return {":function:leaky": "alarm", ":function:clean": "ok", ":function:bare": "ok",
            ":function:odd-names": "alarm"}


def policies(session):
    client = session.client("lambda", region_name=REGION)
    anyone = _function(session, "anyone-invokes")
    client.add_permission(FunctionName="anyone-invokes", StatementId="open", Action="lambda:InvokeFunction",
                          Principal="*")
    bucket = _function(session, "bucket-invokes")
    client.add_permission(FunctionName="bucket-invokes", StatementId="from-bucket", Action="lambda:InvokeFunction",
                          Principal="s3.amazonaws.com", SourceArn="arn:aws:s3:::uploads",
                          SourceAccount=ACCOUNT)
    org = _function(session, "org-invokes")
    client.add_permission(FunctionName="org-invokes", StatementId="org", Action="lambda:InvokeFunction",
                          Principal="*", PrincipalOrgID="o-a1b2c3d4e5")
    private = _function(session, "no-policy")
    return {anyone: "alarm", bucket: "ok", org: "ok", private: "ok"}


def _listed(name, runtime="python3.13"):
    return {"FunctionName": name, "FunctionArn": f"arn:aws:lambda:{REGION}:{ACCOUNT}:function:{name}",
            "Runtime": runtime, "PackageType": "Zip"}


def _url(name, auth, alias=None):
    arn = f"arn:aws:lambda:{REGION}:{ACCOUNT}:function:{name}" + (f":{alias}" if alias else "")
    return {"FunctionUrl": f"https://{name}{alias or ''}.lambda-url.{REGION}.on.aws/", "FunctionArn": arn,
            "CreationTime": "2026-01-01T00:00:00.000+0000", "LastModifiedTime": "2026-01-01T00:00:00.000+0000",
            "AuthType": auth}


# moto has no ListFunctionUrlConfigs: the URLs come stubbed. One function
# has an IAM-protected URL on $LATEST and an open one on its alias; one has
# no URL; the last one vanished between the two calls.
URLS = {"lambda": [
    ("list_functions", {"Functions": [_listed("webhook"), _listed("internal"), _listed("quiet"), _listed("gone")]}),
    ("list_function_url_configs", {"FunctionUrlConfigs": [_url("webhook", "AWS_IAM"),
                                                          _url("webhook", "NONE", alias="live")]}),
    ("list_function_url_configs", {"FunctionUrlConfigs": [_url("internal", "AWS_IAM")]}),
    ("list_function_url_configs", {"FunctionUrlConfigs": []}),
    ("list_function_url_configs", Exception("ResourceNotFoundException", "Function not found: gone")),
]}

CASES = [
    Case("lambda_function_runtime_supported", seed=runtimes),
    Case("lambda_function_no_secrets_in_environment", seed=environment),
    Case("lambda_function_policy_not_public", seed=policies),
    Case("lambda_function_url_requires_auth", stubs=URLS, regions=(REGION,),
         expect={"function:webhook:live": "alarm", "function:internal": "ok"}),
]
