from cases import Case

REGION = "eu-west-1"
OLD_POLICY = "ELBSecurityPolicy-2016-08"  # allows TLS 1.0 and 1.1
CURRENT_POLICY = "ELBSecurityPolicy-TLS13-1-2-2021-06"


class Site:
    """A VPC with two subnets, a target group and a certificate: what load
    balancers and their listeners need in moto."""

    def __init__(self, session):
        self.ec2 = session.client("ec2", region_name=REGION)
        self.elb = session.client("elbv2", region_name=REGION)
        self.session = session
        vpc = self.ec2.create_vpc(CidrBlock="10.0.0.0/16")["Vpc"]["VpcId"]
        self.subnets = [self.ec2.create_subnet(VpcId=vpc, CidrBlock=f"10.0.{n}.0/24",
                                               AvailabilityZone=f"{REGION}{zone}")["Subnet"]["SubnetId"]
                        for n, zone in ((1, "a"), (2, "b"))]
        self.target_group = self.elb.create_target_group(Name="web", Protocol="HTTP", Port=80,
                                                         VpcId=vpc)["TargetGroups"][0]["TargetGroupArn"]
        self.certificate = session.client("acm", region_name=REGION).request_certificate(
            DomainName="example.com")["CertificateArn"]

    def balancer(self, name, kind="application", **attributes):
        arn = self.elb.create_load_balancer(Name=name, Subnets=self.subnets, Type=kind,
                                            Scheme="internet-facing")["LoadBalancers"][0]["LoadBalancerArn"]
        if attributes:
            self.elb.modify_load_balancer_attributes(LoadBalancerArn=arn, Attributes=[
                {"Key": key, "Value": value} for key, value in attributes.items()])
        return arn

    def listener(self, balancer, protocol, port, action=None, policy=None):
        options = {}
        if protocol in ("HTTPS", "TLS"):
            options = {"SslPolicy": policy, "Certificates": [{"CertificateArn": self.certificate}]}
        action = action or {"Type": "forward", "TargetGroupArn": self.target_group}
        return self.elb.create_listener(LoadBalancerArn=balancer, Protocol=protocol, Port=port,
                                        DefaultActions=[action], **options)["Listeners"][0]["ListenerArn"]


REDIRECT = {"Type": "redirect", "RedirectConfig": {"Protocol": "HTTPS", "Port": "443", "StatusCode": "HTTP_301"}}
REDIRECT_TO_HTTP = {"Type": "redirect", "RedirectConfig": {"Protocol": "HTTP", "Port": "8080",
                                                           "StatusCode": "HTTP_302"}}


def http_listeners(session):
    site = Site(session)
    balancer = site.balancer("web")
    return {
        site.listener(balancer, "HTTP", 80, REDIRECT): "ok",
        site.listener(balancer, "HTTP", 8080): "alarm",
        site.listener(balancer, "HTTP", 8081, REDIRECT_TO_HTTP): "alarm",
    }


def tls_policies(session):
    site = Site(session)
    balancer = site.balancer("web")
    network = site.balancer("net", kind="network")
    return {
        site.listener(balancer, "HTTPS", 443, policy=CURRENT_POLICY): "ok",
        site.listener(balancer, "HTTPS", 8443, policy=OLD_POLICY): "alarm",
        site.listener(network, "TLS", 443, action={"Type": "forward", "TargetGroupArn": site.target_group},
                      policy="ELBSecurityPolicy-TLS-1-1-2017-01"): "alarm",
        site.listener(network, "TLS", 8443, action={"Type": "forward", "TargetGroupArn": site.target_group},
                      policy="ELBSecurityPolicy-TLS-1-2-2017-01"): "ok",
    }


def invalid_headers(session):
    site = Site(session)
    return {
        site.balancer("strict", **{"routing.http.drop_invalid_header_fields.enabled": "true"}): "ok",
        site.balancer("lenient", **{"routing.http.drop_invalid_header_fields.enabled": "false"}): "alarm",
        site.balancer("untouched"): "alarm",
    }


def access_logs(session):
    site = Site(session)
    session.client("s3", region_name=REGION).create_bucket(
        Bucket="lb-logs", CreateBucketConfiguration={"LocationConstraint": REGION})
    logged = site.balancer("logged", **{"access_logs.s3.enabled": "true", "access_logs.s3.bucket": "lb-logs"})
    return {logged: "ok", site.balancer("silent"): "alarm"}


def deletion_protection(session):
    site = Site(session)
    return {
        site.balancer("kept", **{"deletion_protection.enabled": "true"}): "ok",
        site.balancer("fragile"): "alarm",
        site.balancer("fragile-net", kind="network"): "alarm",
    }


def _stubbed_balancer(name):
    return {"LoadBalancerArn": f"arn:aws:elasticloadbalancing:{REGION}:123456789012:loadbalancer/app/{name}/0123456789",
            "LoadBalancerName": name, "Type": "application", "Scheme": "internal", "State": {"Code": "active"}}


def _protection(name, enabled):
    return ("describe_load_balancer_attributes",
            {"Attributes": [{"Key": "deletion_protection.enabled", "Value": enabled}]},
            {"LoadBalancerArn": _stubbed_balancer(name)["LoadBalancerArn"]})


# A balancer deleted since the listing is left out; one whose attributes
# cannot be read gets an error, and the others their verdicts.
ATTRIBUTES_PARTLY_READ = [
    ("describe_load_balancers", {"LoadBalancers": [_stubbed_balancer(n) for n in ("kept", "gone", "broken", "fragile")]}),
    _protection("kept", "true"),
    ("describe_load_balancer_attributes", Exception("LoadBalancerNotFound", "deleted")),
    ("describe_load_balancer_attributes", Exception("InternalFailure", "try again")),
    _protection("fragile", "false"),
]


CASES = [
    Case("elbv2_listener_http_redirects_to_https", seed=http_listeners),
    Case("elbv2_listener_tls_policy_current", seed=tls_policies),
    Case("elbv2_load_balancer_drops_invalid_headers", seed=invalid_headers),
    Case("elbv2_load_balancer_access_logs_enabled", seed=access_logs),
    Case("elbv2_load_balancer_deletion_protection", seed=deletion_protection),
    Case("elbv2_load_balancer_deletion_protection", name="one-unreadable", stubs={"elbv2": ATTRIBUTES_PARTLY_READ},
         expect={"/kept/": "ok", "/broken/": "error", "/fragile/": "alarm"}, regions=(REGION,)),
]
