"""EKS controls, seeded in moto. Versions are chosen so that the verdicts
do not move with the calendar: 1.24 left all support in 2025, and a version
newer than every one reference.py lists is taken as supported."""

from cases import Case

ROLE = "arn:aws:iam::123456789012:role/eks-cluster"
KEY = "arn:aws:kms:eu-west-1:123456789012:key/1234abcd-12ab-34cd-56ef-1234567890ab"


def clusters(session) -> None:
    eks = session.client("eks", region_name="eu-west-1")
    eks.create_cluster(name="legacy", version="1.24", roleArn=ROLE, resourcesVpcConfig={
        "subnetIds": ["subnet-1"], "endpointPublicAccess": True, "publicAccessCidrs": ["0.0.0.0/0"]})
    eks.create_cluster(name="office", version="1.99", roleArn=ROLE, resourcesVpcConfig={
        "subnetIds": ["subnet-1"], "endpointPublicAccess": True, "endpointPrivateAccess": True,
        "publicAccessCidrs": ["203.0.113.0/24"]})
    eks.create_cluster(name="private", version="1.99", roleArn=ROLE, resourcesVpcConfig={
        "subnetIds": ["subnet-1"], "endpointPublicAccess": False, "endpointPrivateAccess": True},
        encryptionConfig=[{"resources": ["secrets"], "provider": {"keyArn": KEY}}])


def _expecting(verdicts):
    def seed(session):
        clusters(session)
        return {f"cluster/{name}": status for name, status in verdicts.items()}
    return seed


CASES = [
    # A public endpoint limited to an office's range is still public.
    Case("eks_cluster_endpoint_not_public", seed=_expecting({"legacy": "alarm", "office": "alarm", "private": "ok"})),
    Case("eks_cluster_version_supported", seed=_expecting({"legacy": "alarm", "private": "ok"})),
    Case("eks_cluster_secrets_encrypted", seed=_expecting({"legacy": "alarm", "private": "ok"})),
]
