"""CodeBuild controls, seeded in moto: a project set up in haste beside
one set up with care. The credentials in them must never reach the
inventory; test_service_collectors checks that."""

from cases import Case

ROLE = "arn:aws:iam::123456789012:role/codebuild"
IMAGE = "aws/codebuild/standard:7.0"
PASSWORD = "Tr0ub4dor&3-bitbucket"
GITHUB_TOKEN = "ghp_" + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8"


def _project(codebuild, name, location, variables=(), privileged=False, source_type="BITBUCKET"):
    codebuild.create_project(name=name, source={"type": source_type, "location": location},
                             artifacts={"type": "NO_ARTIFACTS"}, serviceRole=ROLE,
                             environment={"type": "LINUX_CONTAINER", "image": IMAGE,
                                          "computeType": "BUILD_GENERAL1_SMALL", "privilegedMode": privileged,
                                          "environmentVariables": list(variables)})


def _plain(name, value):
    return {"name": name, "value": value, "type": "PLAINTEXT"}


def projects(session) -> None:
    codebuild = session.client("codebuild", region_name="eu-west-1")
    _project(codebuild, "hasty", f"https://builder:{PASSWORD}@bitbucket.org/team/app.git",
             [_plain("AWS_ACCESS_KEY_ID", "AKIAIOSFODNN7EXAMPLE"), _plain("AWS_SECRET_ACCESS_KEY", PASSWORD),
              _plain("STAGE", "prod")], privileged=True)
    _project(codebuild, "token-in-url", f"https://{GITHUB_TOKEN}@github.com/team/app.git", source_type="GITHUB",
             variables=[_plain("DB_PASSWORD", "hunter2-literal")])
    # A user name alone (Bitbucket's own clone URLs carry one) is no credential.
    _project(codebuild, "careful", "https://builder@bitbucket.org/team/app.git",
             [{"name": "DB_PASSWORD", "value": "prod/db:password", "type": "SECRETS_MANAGER"},
              _plain("DB_PASSWORD_PARAMETER", "/prod/db/password"), _plain("STAGE", "prod")])


def _expecting(verdicts):
    def seed(session):
        projects(session)
        return {f"project/{name}": status for name, status in verdicts.items()}
    return seed


CASES = [
    Case("codebuild_source_url_no_credentials", seed=_expecting(
        {"hasty": "alarm", "token-in-url": "alarm", "careful": "ok"})),
    Case("codebuild_project_no_plaintext_credentials", seed=_expecting(
        {"hasty": "alarm", "token-in-url": "alarm", "careful": "ok"})),
    Case("codebuild_project_privileged_mode_disabled", seed=_expecting({"hasty": "alarm", "careful": "ok"})),
]
