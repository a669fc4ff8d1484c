heading "vornctl for people and for scripts"
note "At a terminal JSON comes indented; into a pipe or with --json=short, on one line:"
printf -- '-> vornctl --json=pretty listQuarantines\n'
/usr/bin/vornctl --json=pretty listQuarantines | sed 's/^/   /'
note "A failure told inside the reply is printed all the same, and the exit status is 1:"
call restoreQuarantine '{"directory":"/nope"}'
note "alice, who is no administrator, from a script: polkit would want a password, none is asked."
call --as "setpriv --reuid=1001 --regid=1001 --clear-groups /usr/bin/vornctl" listQuarantines
note "bob's password makes him an administrator for polkit (a rule with addAdminRule); alice runs"
note "vornctl at a terminal, its own text agent asks, and she types bob's password:"
useradd -M -u 1002 bob && echo 'bob:tour-password' | chpasswd
echo 'polkit.addAdminRule(function(action, subject) { return ["unix-user:bob"]; });' \
  > /etc/polkit-1/rules.d/40-tour-admin.rules
"$VORN_SOURCE_DIR/tests/client/agent_session.exp" tour-password \
  setpriv --reuid=1001 --regid=1001 --clear-groups /usr/bin/vornctl --json=short listQuarantines |
  tr -d '\r' | sed -e 's/\x1b\[[0-9;]*m//g' -e '/^$/d' -e 's/^/   /'
note "polkit keeps that for the one process: the next run asks again."
