"""Redshift controls, seeded in moto: a cluster left as the console
suggests beside one set up with care."""

from cases import Case


def clusters(session) -> None:
    redshift = session.client("redshift", region_name="eu-west-1")
    redshift.create_cluster(ClusterIdentifier="quick-start", NodeType="dc2.large", MasterUsername="awsuser",
                            MasterUserPassword="Quick-start-1", PubliclyAccessible=True, Encrypted=False)
    redshift.create_cluster(ClusterIdentifier="warehouse", NodeType="ra3.xlplus", MasterUsername="wh_owner",
                            MasterUserPassword="Warehouse-pass-2", PubliclyAccessible=False, Encrypted=True)


def _expecting(quick_start, warehouse):
    def seed(session):
        clusters(session)
        return {"cluster:quick-start": quick_start, "cluster:warehouse": warehouse}
    return seed


CASES = [
    Case("redshift_cluster_not_publicly_accessible", seed=_expecting("alarm", "ok")),
    Case("redshift_cluster_admin_username_not_default", seed=_expecting("alarm", "ok")),
    Case("redshift_cluster_encrypted", seed=_expecting("alarm", "ok")),
]
