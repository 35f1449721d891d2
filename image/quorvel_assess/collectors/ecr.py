"""ECR: private repositories, how their images are scanned, whether their
tags can be overwritten, and their repository policies."""

from botocore.exceptions import ClientError

from . import resource_policy
from .table import REGIONAL, Table, columns

# BatchGetRepositoryScanningConfiguration takes at most this many names.
SCANNING_BATCH = 25


def repositories(fetch):
    for repository in fetch.paginate("describe_repositories", "repositories"):
        yield {
            "repository_name": repository["repositoryName"],
            "arn": repository["repositoryArn"],
            "registry_id": repository.get("registryId"),
            "repository_uri": repository.get("repositoryUri"),
            "created_at": repository.get("createdAt"),
            "image_tag_mutability": repository.get("imageTagMutability"),
            "scan_on_push": (repository.get("imageScanningConfiguration") or {}).get("scanOnPush"),
            "encryption_type": (repository.get("encryptionConfiguration") or {}).get("encryptionType"),
            "kms_key": (repository.get("encryptionConfiguration") or {}).get("kmsKey"),
        }


def _batches(rows, size):
    for start in range(0, len(rows), size):
        yield rows[start:start + size]


def _failure_error(failure) -> ClientError:
    """A ClientError for one repository the batch call could not answer."""
    return ClientError({"Error": {"Code": failure.get("failureCode") or "Unknown",
                                  "Message": failure.get("failureReason") or ""}},
                       "BatchGetRepositoryScanningConfiguration")


def repository_scanning(fetch):
    """The scanning each repository actually gets: with enhanced scanning the
    registry's rules decide, not the repository's own scan-on-push flag."""
    client = fetch.client()
    for batch in _batches(fetch.parent_rows, SCANNING_BATCH):
        by_name = {r["repository_name"]: r for r in batch}
        try:
            response = client.batch_get_repository_scanning_configuration(repositoryNames=list(by_name))
        except ClientError as error:
            for repository in batch:
                fetch.resource_failed(repository["arn"], error)
            continue
        for failure in response.get("failures", []):
            repository = by_name.get(failure.get("repositoryName"))
            if repository is not None:
                fetch.resource_failed(repository["arn"], _failure_error(failure))
        for config in response.get("scanningConfigurations", []):
            repository = by_name.get(config.get("repositoryName"))
            if repository is None:
                continue
            yield {"arn": repository["arn"], "repository_name": repository["repository_name"],
                   "scan_on_push": config.get("scanOnPush"), "scan_frequency": config.get("scanFrequency"),
                   "applied_scan_filters": config.get("appliedScanFilters", [])}


def repository_policies(fetch):
    client = fetch.client()

    def row(repository):
        try:
            document = client.get_repository_policy(repositoryName=repository["repository_name"])["policyText"]
        except ClientError as error:
            code = error.response["Error"]["Code"]
            if code == "RepositoryNotFoundException":
                return []
            if code != "RepositoryPolicyNotFoundException":
                fetch.resource_failed(repository["arn"], error)
                return []
            document = None  # no repository policy
        policy = resource_policy.parse(document)
        return [{"arn": repository["arn"], "repository_name": repository["repository_name"], "policy": policy,
                 "public_statements": resource_policy.public_statements(policy)}]

    yield from fetch.each(fetch.parent_rows, row)


TABLES = [
    Table(
        name="aws_ecr_repository",
        service="ecr",
        scope=REGIONAL,
        description="Private repositories: tag mutability, the repository's own scan-on-push flag, encryption.",
        columns=columns("repository_name", "arn", "registry_id", "repository_uri", ("created_at", "timestamptz"),
                        "image_tag_mutability", ("scan_on_push", "boolean"), "encryption_type", "kms_key"),
        fetch=repositories,
        calls=("DescribeRepositories",),
    ),
    Table(
        name="aws_ecr_repository_scanning",
        service="ecr",
        scope=REGIONAL,
        parent="aws_ecr_repository",
        description="The image scanning each repository gets, the registry's scanning rules applied.",
        columns=columns("arn", "repository_name", ("scan_on_push", "boolean"), "scan_frequency",
                        ("applied_scan_filters", "jsonb")),
        fetch=repository_scanning,
        calls=("BatchGetRepositoryScanningConfiguration",),
    ),
    Table(
        name="aws_ecr_repository_policy",
        service="ecr",
        scope=REGIONAL,
        parent="aws_ecr_repository",
        description="Each repository's policy (null when it has none) and the statements that let anyone act.",
        columns=columns("arn", "repository_name", ("policy", "jsonb"), ("public_statements", "jsonb")),
        fetch=repository_policies,
        calls=("GetRepositoryPolicy",),
    ),
]
