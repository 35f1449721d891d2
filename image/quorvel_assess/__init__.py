"""quorvel-assess: the assessment engine of the quorvel-insights image.

It collects what an assessment package's controls need from an AWS account
into PostgreSQL tables (collectors/), evaluates each control as a SQL query
over them (packages, evaluate), writes the report (report) and serves the
dashboard (dashboard/). `steampipe` is the name the command-line tool calls
it by (cli).
"""

VERSION = "1.0.0"
