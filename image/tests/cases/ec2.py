from cases import Case


def _vpc(ec2):
    return ec2.create_vpc(CidrBlock="10.0.0.0/16")["Vpc"]["VpcId"]


def admin_ports(session):
    ec2 = session.client("ec2", region_name="eu-west-1")
    vpc = _vpc(ec2)
    ssh = ec2.create_security_group(GroupName="ssh-world", Description="ssh", VpcId=vpc)["GroupId"]
    ec2.authorize_security_group_ingress(GroupId=ssh, IpPermissions=[
        {"IpProtocol": "tcp", "FromPort": 22, "ToPort": 22, "IpRanges": [{"CidrIp": "0.0.0.0/0"}]}])
    rdp_range = ec2.create_security_group(GroupName="rdp-v6", Description="range", VpcId=vpc)["GroupId"]
    ec2.authorize_security_group_ingress(GroupId=rdp_range, IpPermissions=[
        {"IpProtocol": "tcp", "FromPort": 3000, "ToPort": 4000, "Ipv6Ranges": [{"CidrIpv6": "::/0"}]}])
    office = ec2.create_security_group(GroupName="ssh-office", Description="office", VpcId=vpc)["GroupId"]
    ec2.authorize_security_group_ingress(GroupId=office, IpPermissions=[
        {"IpProtocol": "tcp", "FromPort": 22, "ToPort": 22, "IpRanges": [{"CidrIp": "203.0.113.0/24"}]}])
    https = ec2.create_security_group(GroupName="https-world", Description="web", VpcId=vpc)["GroupId"]
    ec2.authorize_security_group_ingress(GroupId=https, IpPermissions=[
        {"IpProtocol": "tcp", "FromPort": 443, "ToPort": 443, "IpRanges": [{"CidrIp": "0.0.0.0/0"}]}])
    return {ssh: "alarm", rdp_range: "alarm", office: "ok", https: "ok"}


CASES = [
    Case("ec2_security_group_admin_ports_restricted", seed=admin_ports),
]
