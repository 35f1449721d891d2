from cases import Case

ACCOUNT = "123456789012"
ROLE = f"arn:aws:iam::{ACCOUNT}:role/aws-service-role/config.amazonaws.com/AWSServiceRoleForConfig"


def _recorder(session, region, group, start=True, name="default"):
    s3 = session.client("s3", region_name=region)
    bucket = f"config-{region}"
    if region == "us-east-1":
        s3.create_bucket(Bucket=bucket)
    else:
        s3.create_bucket(Bucket=bucket, CreateBucketConfiguration={"LocationConstraint": region})
    config = session.client("config", region_name=region)
    config.put_configuration_recorder(ConfigurationRecorder={"name": name, "roleARN": ROLE, "recordingGroup": group})
    config.put_delivery_channel(DeliveryChannel={"name": "default", "s3BucketName": bucket})
    if start:
        config.start_configuration_recorder(ConfigurationRecorderName=name)


ALL = {"allSupported": True, "includeGlobalResourceTypes": True}


REGIONAL_ONLY = {"allSupported": True, "includeGlobalResourceTypes": False}
IAM_TYPES = ["AWS::IAM::User", "AWS::IAM::Group", "AWS::IAM::Role", "AWS::IAM::Policy"]
# The account's own row: whether IAM's global resource types are recorded anywhere.
GLOBAL = f"arn:aws:config::{ACCOUNT}"


def region(name):
    return f"arn:aws:config:{name}:{ACCOUNT}"


def recording_and_partial(session):
    _recorder(session, "eu-west-1", ALL, name="everything; 'quoted' \"name\"")
    _recorder(session, "us-east-1", {"allSupported": False, "includeGlobalResourceTypes": False,
                                     "resourceTypes": ["AWS::S3::Bucket", "AWS::EC2::Instance"]})
    return {region("eu-west-1"): "ok", region("us-east-1"): "alarm", GLOBAL: "ok"}


def stopped_and_missing(session):
    _recorder(session, "eu-west-1", ALL, start=False)
    return {region("eu-west-1"): "alarm", region("us-east-1"): "alarm", GLOBAL: "alarm"}


def exclusions(session):
    _recorder(session, "eu-west-1", {"allSupported": False, "includeGlobalResourceTypes": False,
                                     "exclusionByResourceTypes": {"resourceTypes": ["AWS::IAM::Role"]},
                                     "recordingStrategy": {"useOnly": "EXCLUSION_BY_RESOURCE_TYPES"}})
    _recorder(session, "us-east-1", ALL)
    return {region("eu-west-1"): "alarm", region("us-east-1"): "ok", GLOBAL: "ok"}


def global_types_nowhere(session):
    """Every region records all its own types, and none records IAM."""
    _recorder(session, "eu-west-1", REGIONAL_ONLY)
    _recorder(session, "us-east-1", {"allSupported": False, "includeGlobalResourceTypes": False,
                                     "exclusionByResourceTypes": {"resourceTypes": ["AWS::IAM::User"]},
                                     "recordingStrategy": {"useOnly": "EXCLUSION_BY_RESOURCE_TYPES"}})
    return {region("eu-west-1"): "ok", region("us-east-1"): "alarm", GLOBAL: "alarm"}


def global_types_listed(session):
    """The twin: one region lists IAM's types, the other records all its own."""
    _recorder(session, "eu-west-1", REGIONAL_ONLY)
    _recorder(session, "us-east-1", {"allSupported": False, "includeGlobalResourceTypes": False,
                                     "resourceTypes": IAM_TYPES,
                                     "recordingStrategy": {"useOnly": "INCLUSION_BY_RESOURCE_TYPES"}})
    return {region("eu-west-1"): "ok", region("us-east-1"): "alarm", GLOBAL: "ok"}


CASES = [
    Case("config_recorder_records_all_resources", name="partial", seed=recording_and_partial),
    Case("config_recorder_records_all_resources", name="stopped", seed=stopped_and_missing),
    Case("config_recorder_records_all_resources", name="exclusions", seed=exclusions),
    Case("config_recorder_records_all_resources", name="global-nowhere", seed=global_types_nowhere),
    Case("config_recorder_records_all_resources", name="global-listed", seed=global_types_listed),
]
