heading "The service front: version, dispatch and admission"
note "The first call starts the daemon through bus activation."
call version
call "Version"
call ""
mkdir -p /usr/local/bin && cp "$vornctl" /usr/local/bin/vornctl
note "The same vornctl outside any application bundle is refused:"
call --as /usr/local/bin/vornctl version

heading "Maintenance tools"
note "Neither /usr/sbin/purge nor /usr/sbin/periodic exists on this machine:"
call purge
call periodic
note "A stand-in at /usr/sbin/diskutil prints the arguments it was given:"
standin /usr/sbin/diskutil 'echo "diskutil $*"'
call resetUserPermissions 501
call resetUserPermissions ""
