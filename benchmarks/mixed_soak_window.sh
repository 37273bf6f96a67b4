#!/usr/bin/env bash
# An hour of mixed reading in one session, as a person reads: the client in its window under Xvfb against
# the sample service, without a restart. Each round finds a comic another way (a cover of the book city's
# "热门推荐", a hot word searched and one of its results, a comic of the shelf), sometimes adds it to the
# shelf or downloads one of its chapters, reads a chapter in the reader, switching every other round
# between the strip reader and the paged one (the menu's mode button), goes back, looks at the book city's
# other tabs or the shelf's (recent reads, downloads) and then, with no reader open, samples the process:
# its anonymous resident memory (RssAnon), all of its resident memory, the picture cache's decoded bytes,
# the heap's own figures (in use, held free, arenas) and the glyphs the text drawing keeps rasterised (and
# how many times it let its fonts go with them), as the client logs them on SIGUSR1. One line a round:
#   round <n> <seconds> anon_kb <kB> rss_kb <kB> picture_cache_kb <kB> heap_used_kb <kB> heap_free_kb <kB>
#       arenas <n> threads <n> fds <n> glyphs <n> fonts_let_go <n> load <1-min> reader <strip|paged>
#       via <cover|search|shelf> comic <title>
#
#   benchmarks/mixed_soak_window.sh [build dir (build-rel)] [minutes (60)] [seconds a chapter (40)]
#
# Needs kuv and kuv-sample-service built in the build dir, Xvfb and xdotool installed. Extra environment
# for the client (GLIBC_TUNABLES, to compare the heap's settings) passes through.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
minutes=${2:-60}
chapter_seconds=${3:-40}
settle=12
span=0
me=mixed_soak_window.sh
. "$top/benchmarks/window_bench_common.sh"

# Points of the window (320 points wide): the book city's tabs, the tab bar's, the reader's menu.
tab_choice=(32 40) tab_search=(96 40) tab_update=(160 40) tab_ranking=(288 40)
bar_city=(40 545) bar_shelf=(120 545)
shelf_own=(32 40) shelf_recent=(96 40) shelf_downloads=(160 40)
reader_middle=(160 284) reader_mode=(265 545)
hot_words=(校园 奇幻 搞笑 热血 四格多格 绘本 悬疑 恋爱)

say() { echo "$me: $*" >&2; }

# Clicks the point given in the window's points.
click_at() {
    local x=$1 y=$2
    xdotool mousemove --window "$window" "$(awk -v s="$w" -v x="$x" 'BEGIN { printf "%d", x * s / 320 }')" \
        "$(awk -v s="$w" -v y="$y" 'BEGIN { printf "%d", y * s / 320 }')" click 1
}

# Escape until the screen on top matches the pattern (a guide or menu over the pages takes one first).
back_to() {
    local log=$1 pattern=$2
    for _ in $(seq 6); do
        last_screen "$log" | grep -q -- "$pattern" && return 0
        xdotool key --window "$window" Escape
        wait_screen "$log" "$pattern" 4 && return 0
    done
    say "Escape did not reach $pattern (on top: $(last_screen "$log"))"
    return 1
}

# Back to the book city's first tab from wherever a round stopped.
go_home() {
    local log=$1
    back_to "$log" 'BookCityViewController\|MyCollectionViewController' || true
    click_at "${bar_city[@]}"
    wait_screen "$log" BookCityViewController 10 || return 1
    click_at "${tab_choice[@]}"
    sleep 1
}

# The detail page of a comic found one of three ways; prints how and the comic's title.
find_comic() {
    local log=$1 r=$2 list n title word way
    way=$((r % 3))
    if [ "$way" = 2 ]; then
        # A comic of the shelf (once the shelf has any).
        click_at "${bar_shelf[@]}"
        wait_screen "$log" MyCollectionViewController 10 || return 1
        # The shelf opens on the list looked at last (recent reads or downloads): its own list first.
        click_at "${shelf_own[@]}"
        sleep 2
        title=$(shown "$log" | awk '/^kuv: label / { split($3, g, ","); if (g[1] > 80 && g[2] > 90 && g[2] < 500 && g[4] == 24) {
            sub(/^kuv: label [^ ]+ /, ""); print } }' | sed -n "$((r / 3 % 4 + 1))p")
        [ -n "$title" ] || title=$(shown "$log" | awk '/^kuv: label / { split($3, g, ","); if (g[1] > 80 && g[2] > 90 && g[2] < 500 && g[4] == 24) {
            sub(/^kuv: label [^ ]+ /, ""); print; exit } }')
        if [ -n "$title" ]; then
            for _ in $(seq 5); do
                click_text "$log" "$title" || true
                wait_screen "$log" ComicHomePageController 8 && { echo "shelf $title"; return 0; }
            done
        fi
        go_home "$log" || return 1
        way=0
    fi
    if [ "$way" = 1 ]; then
        word=${hot_words[$((r / 3 % ${#hot_words[@]}))]}
        click_at "${tab_search[@]}"
        for _ in $(seq 20); do click_text "$log" "$word" && break; sleep 0.5; done
        wait_screen "$log" Kuv_Two_SearchInfoViewController 15 || return 1
        for _ in $(seq 40); do
            list=$(shown "$log" | awk '/^kuv: label / { split($3, g, ","); if (g[1] == 92 && g[3] == 218 && g[4] == 24 && g[2] < 400) {
                sub(/^kuv: label [^ ]+ /, ""); print } }')
            [ -n "$list" ] && break
            sleep 0.5
        done
        [ -n "$list" ] || return 1
        n=$(echo "$list" | wc -l)
        title=$(echo "$list" | sed -n "$((r / 24 % n + 1))p")
        for _ in $(seq 5); do
            click_text "$log" "$title" || true
            wait_screen "$log" ComicHomePageController 8 && { echo "search $title"; return 0; }
        done
        return 1
    fi
    wait_screen "$log" BookCityViewController 30 || return 1
    for _ in $(seq 40); do
        list=$(covers "$log")
        [ -n "$list" ] && break
        sleep 0.5
    done
    [ -n "$list" ] || return 1
    n=$(echo "$list" | wc -l)
    title=$(echo "$list" | sed -n "$((r / 3 % n + 1))p")
    for _ in $(seq 5); do
        last_screen "$log" | grep -q BookCityViewController && click_text "$log" "$title" -60
        wait_screen "$log" ComicHomePageController 8 && { echo "cover $title"; return 0; }
    done
    return 1
}

# The reader open now: strip or paged.
reader_kind() {
    case $(last_screen "$1") in
        ReelRead*) echo strip ;;
        ReadHomePage*) echo paged ;;
        *) echo none ;;
    esac
}

# On the comic's page: perhaps onto the shelf, perhaps a chapter downloaded, then reading on in the
# reader, switched to the other reader every other round; reads a chapter at a reading pace.
read_here() {
    local log=$1 r=$2 kind before
    sleep 2
    if [ $((r % 4)) = 1 ]; then
        click_text "$log" 加入收藏 && sleep 1 || true
    fi
    if [ $((r % 5)) = 2 ]; then
        # The download button of the chapter list's first row, then its second.
        click_at 295 274; sleep 1; click_at 295 314; sleep 2
    fi
    for _ in $(seq 20); do
        if last_screen "$log" | grep -q ComicHomePageController; then
            # A chapter for VIP members only: the notice goes, and the round finds another comic.
            click_text "$log" 知道啦 && { say "a VIP chapter"; return 1; }
            click_text "$log" 继续阅读 || click_text "$log" 开始阅读 || { sleep 0.5; continue; }
        fi
        wait_screen "$log" Read 6 && break
    done
    wait_screen "$log" Read 1 || { say "the reader did not open (on top: $(last_screen "$log"))"; return 1; }
    sleep 3
    click_text "$log" "显示菜单" || true
    if [ $((r % 2)) = 0 ]; then
        before=$(reader_kind "$log")
        for _ in $(seq 3); do
            click_at "${reader_middle[@]}"; sleep 1.5
            click_at "${reader_mode[@]}"
            for _ in $(seq 20); do
                kind=$(reader_kind "$log")
                [ "$kind" != "$before" ] && [ "$kind" != none ] && break
                sleep 0.5
            done
            [ "$kind" != "$before" ] && break
        done
        sleep 3
        click_text "$log" "显示菜单" || true
    fi
    kind=$(reader_kind "$log")
    xdotool mousemove --window "$window" $((w / 2)) $((h / 2))
    if [ "$kind" = paged ]; then
        for _ in $(seq 18); do
            xdotool key --window "$window" Right
            sleep "$(awk -v s="$chapter_seconds" 'BEGIN { printf "%.2f", s / 18 }')"
        done
    else
        xdotool click --repeat "$notches" --delay "$interval" 5
    fi
    echo "$kind"
}

# A look around with no reader open: the book city's other tabs, or the shelf's.
browse() {
    local log=$1 r=$2
    if [ $((r % 2)) = 0 ]; then
        click_at "${tab_update[@]}"; sleep 2
        xdotool mousemove --window "$window" $((w / 2)) $((h / 2))
        xdotool click --repeat 10 --delay 200 5; sleep 1
        click_at "${tab_ranking[@]}"; sleep 2
        click_at "${tab_choice[@]}"; sleep 1
        xdotool mousemove --window "$window" $((w / 2)) $((h / 2))
        xdotool click --repeat 12 --delay 250 5; sleep 1
        xdotool click --repeat 14 --delay 150 4
    else
        click_at "${bar_shelf[@]}"; sleep 2
        click_at "${shelf_recent[@]}"; sleep 2
        click_at "${shelf_downloads[@]}"; sleep 2
        click_at "${bar_city[@]}"; sleep 1
    fi
}

# Memory of the client in kB, the picture cache's and the heap's (from the lines the client logs with
# its screen's texts), threads and descriptors.
sample() {
    local log=$1 status cache heap glyphs
    shown "$log" >/dev/null
    cache=$(grep "^kuv: picture cache " "$log" | tail -n 1 | awk '{ printf "%d", $4 / 1024 }')
    heap=$(grep "^kuv: heap " "$log" | tail -n 1 | awk '{ printf "heap_used_kb %d heap_free_kb %d arenas %d", $4 / 1024, $7 / 1024, $10 }')
    glyphs=$(grep "^kuv: text glyphs " "$log" | tail -n 1 | awk '{ printf "glyphs %d fonts_let_go %d", $4, $8 }')
    status=$(awk '/^RssAnon:/ { a = $2 } /^VmRSS:/ { r = $2 } /^Threads:/ { t = $2 } END { print a, r, t }' "/proc/$client_pid/status")
    set -- $status
    echo "anon_kb $1 rss_kb $2 picture_cache_kb ${cache:-0} ${heap:-heap_used_kb 0 heap_free_kb 0 arenas 0} threads $3 fds $(ls "/proc/$client_pid/fd" | wc -l) ${glyphs:-glyphs 0 fonts_let_go 0}"
}

start_soak_client
# The paged reader turns a chapter's 18 pages in the strip's chapter time.
echo "# mixed soak: $minutes minutes, a chapter every $chapter_seconds s of reading; ${GLIBC_TUNABLES:+GLIBC_TUNABLES=$GLIBC_TUNABLES; }load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "round 0 0 $(sample "$log") load $(cut -d' ' -f1 /proc/loadavg)" | tee "$work/rounds"
start=$(date +%s)
round=0 failures=0
while [ $(($(date +%s) - start)) -lt $((minutes * 60)) ]; do
    round=$((round + 1))
    kind=none
    if found=$(find_comic "$log" "$round") && kind=$(read_here "$log" "$round"); then
        sleep 2
        back_to "$log" ComicHomePageController || true
        sleep 1
    else
        failures=$((failures + 1))
        kind=none
        say "round $round: no chapter read (on top: $(last_screen "$log"))"
        found=${found:-none}
    fi
    go_home "$log" || { say "the book city did not come back"; tail -n 20 "$log" >&2; exit 1; }
    browse "$log" "$round"
    go_home "$log" || true
    # The closed reader's memory is given back a second after it goes.
    sleep 4
    echo "round $round $(($(date +%s) - start)) $(sample "$log") load $(cut -d' ' -f1 /proc/loadavg) reader $kind via $found" |
        tee -a "$work/rounds"
    kill -0 "$client_pid" 2>/dev/null || { say "the client ended"; tail -n 20 "$log" >&2; exit 1; }
done
# The curve: RssAnon with no reader open (MiB over the launch; the picture cache's in brackets) every
# fifth round, and its range over the last quarter of the rounds (where it should have levelled off).
awk '/^round/ { a[$2] = $5 / 1024; c[$2] = $9 / 1024; n = $2 }
    END { printf "# no reader open, RssAnon MiB over the launch (picture cache):"
          for (i = 0; i <= n; ++i) if (i % 5 == 0 || i == 1 || i == n) printf " %d: %+.1f (%.1f)", i, a[i] - a[0], c[i]
          lo = 1e9; hi = 0; for (i = int(n * 3 / 4); i <= n; ++i) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
          printf "\n# launch %.1f MiB; last quarter (rounds %d-%d): %.1f-%.1f MiB, %+.1f to %+.1f over the launch\n",
                 a[0], int(n * 3 / 4), n, lo, hi, lo - a[0], hi - a[0] }' "$work/rounds"
echo "# rounds without a chapter read: $failures; end: load $(cut -d' ' -f1-3 /proc/loadavg)"
