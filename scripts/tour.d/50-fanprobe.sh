heading "fanprobe"
note "This machine has no applesmc device, so the probe reports that and exits 1:"
status=0
line=$(/usr/bin/fanprobe) || status=$?
printf -- '-> /usr/bin/fanprobe\n<- %s (exit %d)\n' "$line" "$status"
