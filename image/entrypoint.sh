#!/bin/sh
# Entrypoint of the assessment image: quorvel-riderize starts it as
#   entrypoint.sh PROFILE [ROLE]
# (or just ROLE, a role ARN, when the profile is empty). It records them,
# starts the database with a fresh password for its network login, creates
# /tmp/ready and keeps the container running. Bad credentials do not stop
# it: the assessment's report says what is wrong with them.

# PID 1 gets no default signal handling: without the trap, a removal would
# wait for the engine's kill timeout.
trap 'exit 0' TERM INT

python3 -m quorvel_assess.container_init "$@"
touch /tmp/ready

# Waiting on a background sleep lets the shell run the trap at once.
while :; do
  sleep 3600 &
  wait $!
done
