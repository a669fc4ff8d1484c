heading "The service front: version, dispatch and admission"
note "The first call starts the daemon through bus activation."
call version
call "Version"
call ""
mkdir -p /usr/local/bin && cp "$(readlink -f "$vornctl")" /usr/local/bin/vornctl
note "/usr/bin/vornctl leads into its bundle, $(readlink -f "$vornctl");"
note "a copy of it outside any application bundle is refused:"
call --as /usr/local/bin/vornctl version

heading "Maintenance tools"
note "purge writes dirty data out and drops the clean caches; it prints nothing:"
call purge
note "periodic runs the scripts of /etc/cron.daily, weekly and monthly; here each holds one:"
for period in daily weekly monthly; do
  rm -rf "/etc/cron.$period"
  standin "/etc/cron.$period/hello" "echo \"$period maintenance ran\""
done
call periodic
note "diskutil gives alice's home back to her; root owns some of it, and a link points at /etc/passwd:"
echo 'alice:x:1001:1001::/home/alice:/bin/sh' >> /etc/passwd
echo 'alice:x:1001:' >> /etc/group
mkdir -p /home/alice/Documents && echo notes > /home/alice/Documents/notes.txt
chmod 755 /home/alice && ln -sf /etc/passwd /home/alice/passwd
call resetUserPermissions 1001
note "Owners afterwards: $(stat -c '%n %U:%G %a' /home/alice /home/alice/Documents/notes.txt | paste -sd ' ')"
note "/etc/passwd is still $(stat -c '%U:%G %a' /etc/passwd)."
call resetUserPermissions abc
