# shellcheck shell=bash
# shellcheck disable=SC2317  # many functions run from traps or through wait_for
# shellcheck disable=SC2154  # log, start_failure, timeout_s, logs: the sourcing script's
# What scripts/with-test-services and scripts/with-wayland-services share: stopping processes by
# their pid, the sweep of what a run left behind, waiting for a service, openbox, the session bus
# and the AT-SPI bus, the keyring and the sound server. Sourced by both; each defines before it:
#   log MESSAGE...   a message on stderr, with the script's name
#   start_failure    the exit status when a service does not start
#   timeout_s        seconds to wait for each service
# and sets, as it goes: outer_root (the run's folder; inner.pid there names the inner stage),
# session_pid (dbus-run-session while it runs), logs (the folder of the service logs). A script
# may define outer_cleanup_hook, which the cleanup calls after the sweep, before the run's folder
# goes.

# is_running PID: true while PID exists and is not a zombie.
is_running() {
  local state
  [ -r "/proc/$1/stat" ] || return 1
  state="$(sed -e 's/^.*) //' -e 's/ .*//' "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# stop_pid PID NAME: SIGTERM, wait up to 5 s, then SIGKILL; reaps it if it is
# our child.
stop_pid() {
  local pid="$1" name="$2" i
  [ -n "$pid" ] || return 0
  if is_running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      is_running "$pid" || break
      sleep 0.1
    done
    if is_running "$pid"; then
      log "$name (pid $pid) ignored SIGTERM; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  wait "$pid" 2>/dev/null || true
}

# Processes started for this run that are still alive: found by the marker in
# their environment.
marked_pids() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    [ "$pid" != "$$" ] || continue
    if grep -qzxF "QUORVANE_SERVICES_ID=$outer_root" "$dir/environ" 2>/dev/null; then
      is_running "$pid" && printf '%s\n' "$pid"
    fi
  done
  return 0
}

outer_cleanup() {
  local rc=$? pids pid i inner_pid
  trap - EXIT INT TERM
  if [ -n "${session_pid:-}" ]; then
    # Interrupted: let the inner stage stop the command and the services in
    # order, then the session bus goes with dbus-run-session.
    inner_pid="$(cat "$outer_root/inner.pid" 2>/dev/null || true)"
    if [ -n "$inner_pid" ] && is_running "$inner_pid"; then
      kill -TERM "$inner_pid" 2>/dev/null || true
      for ((i = 0; i < 300; i++)); do
        is_running "$inner_pid" || break
        sleep 0.1
      done
    fi
    stop_pid "$session_pid" dbus-run-session
  fi
  if [ -n "${outer_root:-}" ] && [ -d "$outer_root" ]; then
    pids="$(marked_pids)"
    if [ -n "$pids" ]; then
      for pid in $pids; do
        log "stopping left-over process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-80))"
        kill -TERM "$pid" 2>/dev/null || true
      done
      for ((i = 0; i < 50; i++)); do
        pids="$(marked_pids)"
        [ -n "$pids" ] || break
        sleep 0.1
      done
      for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
    fi
    if declare -F outer_cleanup_hook >/dev/null; then outer_cleanup_hook; fi
    if [ -n "${QUORVANE_SERVICES_LOG_DIR:-}" ]; then
      mkdir -p "$QUORVANE_SERVICES_LOG_DIR"
      cp -r "$outer_root/logs/." "$QUORVANE_SERVICES_LOG_DIR/" 2>/dev/null || true
    fi
    rm -rf "$outer_root"
  fi
  exit "$rc"
}

# fail NAME LOGFILE MESSAGE: reports a service that did not start and exits.
fail() {
  local name="$1" logfile="$2"
  shift 2
  log "error: $name: $*"
  if [ -n "$logfile" ] && [ -s "$logfile" ]; then
    log "last lines of the $name log:"
    tail -n 20 "$logfile" | sed 's/^/    /' >&2
  fi
  exit "$start_failure"
}

# wait_for NAME PID LOGFILE CMD...: polls CMD until it succeeds; fails if PID
# dies, LOGFILE matches fatal_log_re, or the time-out passes.
fatal_log_re=""
wait_for() {
  local name="$1" pid="$2" logfile="$3"
  shift 3
  local deadline=$((SECONDS + timeout_s))
  until "$@" >/dev/null 2>&1; do
    if [ -n "$fatal_log_re" ] && [ -f "$logfile" ] && grep -qE "$fatal_log_re" "$logfile"; then
      fail "$name" "$logfile" "failed while starting"
    fi
    if [ -n "$pid" ] && ! is_running "$pid"; then
      wait "$pid" 2>/dev/null && true
      fail "$name" "$logfile" "exited before it was ready"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "$name" "$logfile" "not ready after ${timeout_s}s"
    fi
    sleep 0.1
  done
}

wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

# start_openbox: the window manager on $DISPLAY; sets openbox_pid.
start_openbox() {
  openbox --sm-disable </dev/null >"$logs/openbox.log" 2>&1 &
  openbox_pid=$!
  wait_for openbox "$openbox_pid" "$logs/openbox.log" wm_ready
}

bus_call() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus "org.freedesktop.DBus.$1" "${@:2}"
}

# bus_pid NAME: pid of the process owning NAME on the session bus.
bus_pid() {
  bus_call GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '{print $NF}'
}

name_owned() {
  [ "$(bus_call NameHasOwner "string:$1" 2>/dev/null | awk '{print $NF}')" = true ]
}

a11y_enabled() {
  busctl --user get-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled |
    grep -qx 'b true'
}

a11y_bus_answers() {
  local address
  address="$(busctl --user call org.a11y.Bus /org/a11y/bus org.a11y.Bus GetAddress |
    sed -n 's/^s "\(.*\)"$/\1/p')"
  [ -n "$address" ] || return 1
  dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId
}

start_a11y() {
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  export QT_ACCESSIBILITY=1
  export GNOME_ACCESSIBILITY=1
  unset NO_AT_BRIDGE
  # GTK 3 carries its AT-SPI bridge itself; GTK_MODULES stays unset (loading
  # atk-bridge as a module only makes GTK 3 complain).
  if command -v gsettings >/dev/null 2>&1; then
    gsettings set org.gnome.desktop.interface toolkit-accessibility true \
      >>"$logs/a11y.log" 2>&1 || true
  fi
  # Setting the property starts at-spi-bus-launcher on demand.
  local deadline=$((SECONDS + timeout_s))
  until busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status \
    IsEnabled b true >>"$logs/a11y.log" 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail at-spi-bus-launcher "$logs/dbus.log" "could not set org.a11y.Status IsEnabled"
    sleep 0.2
  done
  wait_for at-spi-bus-launcher "" "$logs/dbus.log" a11y_enabled
  name_owned org.a11y.Bus ||
    fail at-spi-bus-launcher "$logs/dbus.log" "org.a11y.Bus has no owner after activation"
  wait_for "AT-SPI bus" "" "$logs/dbus.log" a11y_bus_answers
}

# Stops whatever is still connected to the session bus (services it activated,
# such as at-spi-bus-launcher and dconf-service, and programs the command left
# behind) while dbus-daemon is alive to reap its children.
stop_bus_peers() {
  local daemon_pid names name pid pids=() i
  daemon_pid="$(bus_pid org.freedesktop.DBus)" || return 0
  names="$(bus_call ListNames 2>/dev/null | tr -s ' \n' '\n' | grep '^:' || true)"
  for name in $names; do
    pid="$(bus_pid "$name")" || continue
    [ -n "$pid" ] || continue
    if [ "$pid" = "$$" ] || [ "$pid" = "$daemon_pid" ]; then continue; fi
    is_running "$pid" || continue
    case " ${pids[*]-} " in *" $pid "*) continue ;; esac
    pids+=("$pid")
  done
  [ "${#pids[@]}" -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    local alive=0
    for pid in "${pids[@]}"; do is_running "$pid" && alive=1; done
    [ "$alive" = 1 ] || return 0
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
}

# The keyring and the sound server of a desktop test run: the sourcing script defines
# services_dir (tests/support/services) and stops keyring_pid, pulse_pid and pacat_pid at its end.
keyring_pid=""
pulse_pid=""
pacat_pid=""

keyring_ready() {
  name_owned org.freedesktop.secrets || return 1
  [ "$(bus_pid org.freedesktop.secrets)" = "$keyring_pid" ] || return 1
  busctl --user get-property org.freedesktop.secrets \
    /org/freedesktop/secrets/collection/login org.freedesktop.Secret.Collection Locked |
    grep -qx 'b false'
}

start_keyring() {
  export QUORVANE_TEST_KEYRING_PASSWORD="quorvane-test-keyring"
  # --unlock reads the password on stdin and creates the login keyring with
  # it; --foreground keeps the pid ours.
  printf '%s' "$QUORVANE_TEST_KEYRING_PASSWORD" |
    gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$logs/keyring.env" 2>"$logs/keyring.log" &
  keyring_pid=$!
  wait_for gnome-keyring-daemon "$keyring_pid" "$logs/keyring.log" keyring_ready
  # Export what it printed (NAME=value lines), e.g. GNOME_KEYRING_CONTROL.
  local line
  while IFS= read -r line; do
    case "$line" in
      [A-Z_]*=*) export "${line?}" ;;
    esac
  done <"$logs/keyring.env"
  if [ -z "${GNOME_KEYRING_CONTROL:-}" ] && [ -S "$XDG_RUNTIME_DIR/keyring/control" ]; then
    export GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"
  fi
  # The default collection must be the unlocked login keyring, or a store
  # would wait for a prompt nobody answers.
  local alias
  alias="$(busctl --user call org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service ReadAlias s default 2>&1)" ||
    fail gnome-keyring-daemon "$logs/keyring.log" "cannot read the default alias: $alias"
  case "$alias" in
    *'/collection/login"'*) ;;
    *) fail gnome-keyring-daemon "$logs/keyring.log" "default collection is not login: $alias" ;;
  esac
}

pulse_ready() {
  local info
  info="$(pactl info)" || return 1
  printf '%s\n' "$info" | grep -qx 'Default Source: quorvane_mic' || return 1
  printf '%s\n' "$info" | grep -qx 'Default Sink: quorvane_speaker' || return 1
  pactl list short sources | awk '{print $2}' | grep -qx quorvane_mic
}

pacat_connected() {
  pactl list short sink-inputs | grep -q .
}

# The sink that was idle finishes the 2 s block it started rendering before
# the low-latency stream came; until then the microphone delivers nothing.
feed_awake() {
  local usec
  usec="$(pactl list sinks | awk '
    /^[[:space:]]*Name: / { feed = ($2 == "quorvane_feed") }
    feed && /^[[:space:]]*Latency: / { print $2; exit }')"
  [ -n "$usec" ] && [ "$usec" -lt 100000 ]
}

start_pulseaudio() {
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  export PULSE_CLIENTCONFIG="$services_dir/pulse-client.conf"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  mkdir -p "$PULSE_RUNTIME_PATH" "$XDG_CONFIG_HOME/pulse"
  chmod 0700 "$PULSE_RUNTIME_PATH"
  cp "$services_dir/pulse-daemon.conf" "$XDG_CONFIG_HOME/pulse/daemon.conf"
  # A user daemon run as root warns and carries on; -n skips the system
  # default.pa, so only our modules load.
  pulseaudio -n -F "$services_dir/pulseaudio.pa" --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --log-target=stderr </dev/null >"$logs/pulseaudio.log" 2>&1 &
  pulse_pid=$!
  # A module that fails to load does not always stop the daemon.
  fatal_log_re='^E: '
  wait_for pulseaudio "$pulse_pid" "$logs/pulseaudio.log" pulse_ready
  fatal_log_re=""
  # An idle null sink renders in 2 s blocks, so a recorder would get nothing
  # for a while: keep a low-latency stream of silence playing into it.
  pacat --playback --device=quorvane_feed --latency-msec=20 --raw --format=s16le \
    --rate=48000 --channels=2 </dev/zero >"$logs/pacat.log" 2>&1 &
  pacat_pid=$!
  wait_for "pacat (keeps quorvane_feed awake)" "$pacat_pid" "$logs/pacat.log" pacat_connected
  export QUORVANE_TEST_MIC_SOURCE=quorvane_mic
  export QUORVANE_TEST_FEED_SINK=quorvane_feed
  export QUORVANE_TEST_SPEAKER_SINK=quorvane_speaker
}
