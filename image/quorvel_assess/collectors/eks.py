"""EKS: the region's Kubernetes clusters, who can reach their API server
endpoint, which Kubernetes version they run and whether Kubernetes secrets
are encrypted with a KMS key."""

from botocore.exceptions import ClientError

from .table import REGIONAL, Table, columns


def clusters(fetch):
    client = fetch.client()

    def describe(name):
        arn = fetch.arn("eks", f"cluster/{name}")
        try:
            cluster = client.describe_cluster(name=name)["cluster"]
        except ClientError as error:
            if error.response["Error"]["Code"] != "ResourceNotFoundException":  # deleted since the listing
                fetch.resource_failed(arn, error)
            return []
        network = cluster.get("resourcesVpcConfig") or {}
        encrypted = sorted({r for config in cluster.get("encryptionConfig") or [] for r in config.get("resources") or []})
        return [{
            "name": name,
            "arn": cluster.get("arn") or arn,
            "status": cluster.get("status"),
            "version": cluster.get("version"),
            "platform_version": cluster.get("platformVersion"),
            "endpoint_public_access": bool(network.get("endpointPublicAccess")),
            "endpoint_private_access": bool(network.get("endpointPrivateAccess")),
            "public_access_cidrs": network.get("publicAccessCidrs") or [],
            "vpc_id": network.get("vpcId"),
            "encrypted_resources": encrypted,
            "created_at": cluster.get("createdAt"),
        }]

    yield from fetch.each(fetch.paginate("list_clusters", "clusters"), describe)


TABLES = [
    Table(
        name="aws_eks_cluster",
        service="eks",
        scope=REGIONAL,
        description="EKS clusters: Kubernetes version, whether the API server endpoint is public and from which "
                    "address ranges, and the resources (secrets) encrypted with a KMS key.",
        columns=columns("name", "arn", "status", "version", "platform_version", ("endpoint_public_access", "boolean"),
                        ("endpoint_private_access", "boolean"), ("public_access_cidrs", "text[]"), "vpc_id",
                        ("encrypted_resources", "text[]"), ("created_at", "timestamptz")),
        fetch=clusters,
        calls=("ListClusters", "DescribeCluster"),
    ),
]
