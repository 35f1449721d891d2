"""How a failed AWS call is described in the report."""

import pytest
from botocore.exceptions import ClientError, EndpointConnectionError

from quorvel_assess.aws import describe_error

PAGE = ("<!doctype html>\n<html lang=en>\n<title>500 Internal Server Error</title>\n"
        "<h1>Internal Server Error</h1><p>" + "The server was unable to complete your request. " * 10 + "</p>")


@pytest.mark.parametrize("error, expected", [
    (ClientError({"Error": {"Code": "AccessDenied", "Message": "not allowed"}}, "ListUsers"),
     ("ListUsers", "AccessDenied", "not allowed")),
    (ClientError({"Error": {"Code": "", "Message": "Not yet implemented"},
                  "ResponseMetadata": {"HTTPStatusCode": 404}}, "GetAlternateContact"),
     ("GetAlternateContact", "HTTP 404", "Not yet implemented")),
])
def test_aws_errors_keep_their_code_and_message(error, expected):
    assert describe_error(error) == expected


def test_an_html_error_page_becomes_one_short_line():
    error = ClientError({"Error": {"Code": "500", "Message": PAGE}}, "GetAlternateContact")
    operation, code, message = describe_error(error)
    assert (operation, code) == ("GetAlternateContact", "HTTP 500")
    assert message.startswith("500 Internal Server Error Internal Server Error The server was unable")
    assert "<" not in message and "\n" not in message and len(message) <= 200


def test_a_network_failure_names_itself():
    operation, code, message = describe_error(EndpointConnectionError(endpoint_url="https://ec2.example"))
    assert code == "EndpointConnectionError" and "ec2.example" in message


@pytest.mark.parametrize("url, sent", [
    # A double at an address: the account label cannot resolve, so it goes.
    ("http://123456789012.10.88.0.5:5000/v20180820/configuration/publicAccessBlock",
     "http://10.88.0.5:5000/v20180820/configuration/publicAccessBlock"),
    ("http://123456789012.localhost:4566/v20180820/x", "http://localhost:4566/v20180820/x"),
    # AWS's own endpoints keep it.
    ("https://123456789012.s3-control.eu-west-1.amazonaws.com/v20180820/x",
     "https://123456789012.s3-control.eu-west-1.amazonaws.com/v20180820/x"),
])
def test_s3_control_reaches_an_endpoint_at_an_address(url, sent):
    from botocore.awsrequest import AWSRequest

    from quorvel_assess.aws import account_label_for_addresses

    request = AWSRequest(method="GET", url=url)
    account_label_for_addresses(request)
    assert request.url == sent
