"""CodeBuild: the region's build projects, whether their source URLs or
plain-text environment variables carry credentials, and whether their builds
run privileged (with the Docker daemon's full rights on the build host).

Neither the credentials nor the variables' values reach the inventory: the
collector keeps the source URL without its user information and query, the
variables' names, and for each suspect one why it is suspect.
"""

from .secret_text import secret_suspicion, url_credentials, without_credentials
from .table import REGIONAL, Table, columns

# BatchGetProjects takes at most this many names a call.
PROJECTS_PER_CALL = 100
# Variables of these types hold a reference to a secret kept elsewhere.
PLAINTEXT = "PLAINTEXT"


def _sources(project) -> list:
    primary = dict(project.get("source") or {}, sourceIdentifier="primary")
    return [primary] + list(project.get("secondarySources") or [])


def _source_row(source) -> dict:
    location = source.get("location")
    return {"source": source.get("sourceIdentifier"), "type": source.get("type"),
            "location": without_credentials(location), "credentials": url_credentials(location) or None}


def _variables(environment) -> tuple:
    variables = environment.get("environmentVariables") or []
    names = sorted({v.get("name") for v in variables if v.get("name")})
    suspected = []
    for variable in variables:
        if (variable.get("type") or PLAINTEXT) != PLAINTEXT:
            continue
        why = secret_suspicion(variable.get("name") or "", variable.get("value"))
        if why:
            suspected.append({"name": variable.get("name"), "why": why})
    return names, sorted(suspected, key=lambda v: v["name"])


def _project_row(project) -> dict:
    environment = project.get("environment") or {}
    names, suspected = _variables(environment)
    sources = [_source_row(s) for s in _sources(project)]
    return {
        "name": project["name"],
        "arn": project["arn"],
        "sources": sources,
        "sources_with_credentials": [s for s in sources if s["credentials"]],
        "environment_type": environment.get("type"),
        "image": environment.get("image"),
        "privileged_mode": bool(environment.get("privilegedMode")),
        "environment_variable_names": names,
        "plaintext_secret_variables": suspected,
        "project_visibility": project.get("projectVisibility"),
        "service_role": project.get("serviceRole"),
        "last_modified": project.get("lastModified"),
    }


def projects(fetch):
    client = fetch.client()
    names = list(fetch.paginate("list_projects", "projects"))
    batches = [names[start:start + PROJECTS_PER_CALL] for start in range(0, len(names), PROJECTS_PER_CALL)]

    def describe(batch):
        return [_project_row(p) for p in client.batch_get_projects(names=batch).get("projects", [])]

    yield from fetch.each(batches, describe)


TABLES = [
    Table(
        name="aws_codebuild_project",
        service="codebuild",
        scope=REGIONAL,
        description="CodeBuild projects: sources (URLs without credentials) and those whose URL carries one, "
                    "privileged mode, environment variable names and the plain-text ones that look like "
                    "credentials (never their values).",
        columns=columns("name", "arn", ("sources", "jsonb"), ("sources_with_credentials", "jsonb"), "environment_type",
                        "image", ("privileged_mode", "boolean"), ("environment_variable_names", "text[]"),
                        ("plaintext_secret_variables", "jsonb"), "project_visibility", "service_role",
                        ("last_modified", "timestamptz")),
        fetch=projects,
        calls=("ListProjects", "BatchGetProjects"),
    ),
]
