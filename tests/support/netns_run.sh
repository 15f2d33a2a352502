#!/bin/sh
# Runs a test program in a private network namespace with only loopback up,
# so that its fakes may serve fixed ports (1935, 80) without touching the
# machine's. QUILLON_PRIVATE_NET=1 tells the program it is inside one; where
# no namespace can be made, it runs as it is and its fixed-port tests skip.
if unshare -n true 2>/dev/null; then
    QUILLON_PRIVATE_NET=1 exec unshare -n sh -c 'ip link set lo up && exec "$@"' netns_run "$@"
fi
exec "$@"
