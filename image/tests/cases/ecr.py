import json

from cases import Case

REGION = "eu-west-1"


def _repository(ecr, name, **settings):
    return ecr.create_repository(repositoryName=name, **settings)["repository"]["repositoryArn"]


def scanning(session):
    """What a repository gets is the registry's doing: enhanced scanning's
    rules decide, whatever the repository's own flag says."""
    ecr = session.client("ecr", region_name=REGION)
    ecr.put_registry_scanning_configuration(scanType="ENHANCED", rules=[
        {"scanFrequency": "CONTINUOUS_SCAN", "repositoryFilters": [{"filter": "prod-*", "filterType": "WILDCARD"}]},
        {"scanFrequency": "SCAN_ON_PUSH", "repositoryFilters": [{"filter": "edge-*", "filterType": "WILDCARD"}]}])
    return {_repository(ecr, "prod-api"): "ok",
            _repository(ecr, "edge-cache"): "ok",
            _repository(ecr, "team/unscanned", imageScanningConfiguration={"scanOnPush": True}): "alarm"}


def tag_mutability(session):
    ecr = session.client("ecr", region_name=REGION)
    return {_repository(ecr, "pinned", imageTagMutability="IMMUTABLE"): "ok",
            _repository(ecr, "floating", imageTagMutability="MUTABLE",
                        tags=[{"Key": "owner", "Value": "O'Brien\"; --\n\u202e"}]): "alarm"}


def _policy(*statements):
    return json.dumps({"Version": "2012-10-17", "Statement": list(statements)})


def policies(session):
    ecr = session.client("ecr", region_name=REGION)
    public = _repository(ecr, "public-pull")
    ecr.set_repository_policy(repositoryName="public-pull", policyText=_policy(
        {"Sid": "AllowPull", "Effect": "Allow", "Principal": "*",
         "Action": ["ecr:BatchGetImage", "ecr:GetDownloadUrlForLayer"]}))
    partner = _repository(ecr, "partner-pull")
    ecr.set_repository_policy(repositoryName="partner-pull", policyText=_policy(
        {"Sid": "Partner", "Effect": "Allow", "Principal": {"AWS": "arn:aws:iam::210987654321:root"},
         "Action": ["ecr:BatchGetImage"]}))
    private = _repository(ecr, "no-policy")
    return {public: "alarm", partner: "ok", private: "ok"}


CASES = [
    Case("ecr_repository_image_scanning", seed=scanning),
    Case("ecr_repository_tags_immutable", seed=tag_mutability),
    Case("ecr_repository_policy_not_public", seed=policies),
]
