#!/bin/sh
# Entrypoint of the end-to-end test assessment image.
#
# Arguments: the AWS profile, then the optional IAM role, as the tool passes
# them. Records what it was started with and what it sees of the mounted AWS
# directory in /tmp/entrypoint.env (the stand-in steampipe and the tests read
# it), then creates the readiness marker /tmp/ready and idles.
#
# The profile "never-ready" never creates the marker, for the tests of a
# container that does not become ready.

# PID 1 gets no default signal handling: without the trap every forced
# removal would wait for the engine's kill timeout.
trap 'exit 0' TERM INT

profile="$1"
role="$2"

if test -r /tmp/aws/config; then config=readable; else config=missing; fi
# The profile is "found" when the mounted configuration names it.
if grep -q -F -x -e "[profile $profile]" -e "[$profile]" /tmp/aws/config 2>/dev/null; then
  found=yes
else
  found=no
fi
# The credentials mount must be read-only.
if touch /tmp/aws/.write-probe 2>/dev/null; then
  rm -f /tmp/aws/.write-probe
  writable=yes
else
  writable=no
fi

cat > /tmp/entrypoint.env <<RECORD
argc='$#'
profile='$profile'
role='$role'
aws_config='$config'
aws_profile_found='$found'
aws_writable='$writable'
RECORD

if test "$profile" != "never-ready"; then
  touch /tmp/ready
fi

# Wait on a background sleep: the shell runs the trap as soon as a signal
# arrives, which it would not do during a foreground sleep.
while :; do
  sleep 3600 &
  wait $!
done
