"""Redshift: the region's provisioned clusters, whether they can be reached
from the internet, their admin user's name and their encryption."""

from .table import REGIONAL, Table, columns


def _tags(tags) -> dict:
    return {tag["Key"]: tag.get("Value", "") for tag in tags or []}


def clusters(fetch):
    for cluster in fetch.paginate("describe_clusters", "Clusters"):
        identifier = cluster["ClusterIdentifier"]
        yield {
            "cluster_identifier": identifier,
            "arn": fetch.arn("redshift", f"cluster:{identifier}"),
            "cluster_status": cluster.get("ClusterStatus"),
            "node_type": cluster.get("NodeType"),
            "cluster_version": cluster.get("ClusterVersion"),
            "vpc_id": cluster.get("VpcId"),
            "publicly_accessible": bool(cluster.get("PubliclyAccessible")),
            "master_username": cluster.get("MasterUsername"),
            "encrypted": bool(cluster.get("Encrypted")),
            "kms_key_id": cluster.get("KmsKeyId") or None,
            "enhanced_vpc_routing": bool(cluster.get("EnhancedVpcRouting")),
            "cluster_create_time": cluster.get("ClusterCreateTime"),
            "tags": _tags(cluster.get("Tags")),
        }


TABLES = [
    Table(
        name="aws_redshift_cluster",
        service="redshift",
        scope=REGIONAL,
        description="Provisioned Redshift clusters: public accessibility, admin user name, encryption at rest, "
                    "enhanced VPC routing.",
        columns=columns("cluster_identifier", "arn", "cluster_status", "node_type", "cluster_version", "vpc_id",
                        ("publicly_accessible", "boolean"), "master_username", ("encrypted", "boolean"),
                        "kms_key_id", ("enhanced_vpc_routing", "boolean"), ("cluster_create_time", "timestamptz"),
                        ("tags", "jsonb")),
        fetch=clusters,
        calls=("DescribeClusters",),
    ),
]
