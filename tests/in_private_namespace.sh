#!/bin/sh
# Runs a command in private network and mount namespaces with loopback up,
# so that a server on the fixed port 127.0.0.1:50051 meets no other, and
# fixture mounts stay private. Needs root.
exec unshare --net --mount --propagation private sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
