#!/bin/bash
# velread tells why readings are absent, in French and in English: each row
# plays a cause on the meter of COM1 (and puts a setting file beside a copy of
# the driver), then runs --check in each language, chosen once by --lang and
# once by the locale Wine takes its language from, and checks the exit
# status, the verdict (or the setting line), the summary line and, where a
# row gives it, what to try.  How the language is chosen does not depend on
# the width: the 64-bit run tries every row in both languages both ways; the
# 32-bit one, in the emulated machine where each run costs ten times as
# much, one language a row, the two languages and the two ways taking turns.
# Then the double-click, in both languages at both widths: with no meter it
# ends with its summary, the COM ports of the PC and how to find the meter
# among them; with a refused setting file and the meter answering, the
# refusal is in its verdict and summary.  Readings without a value end with
# status 3.
#
#   velread_check.sh WINE_ENV RUN_DIR VELREAD DRIVER_DLL WIDTH   (inside a Wine session)
wine_env=$1 run_dir=$2 program=$3 dll=$4 width=$5

meter() {
    exec 3<>"/dev/tcp/127.0.0.1/$(cat "$run_dir/meter-com$1.port")" || return 1
    printf '%s\n' "$2" >&3
    IFS= read -r -t 10 answer <&3 || answer=""
    exec 3>&-
    [ "${answer%% *}" = ok ] || { echo "meter $1: '$2' -> '$answer'"; return 1; }
}

copy=$run_dir/check-driver
rm -rf "$copy" && mkdir -p "$copy" && cp "$dll" "$copy/velmor_1.dll" && cp "$program" "$copy/" || exit 1
driver_copy=$copy/velmor_1.dll

# The setting file of a row: - none; ini:TEXT velmor_1.ini; misnamed:TEXT
# the same saved as velmor_1.ini.txt, as Notepad names it; utf16:TEXT
# velmor_1.ini in UTF-16 without a byte-order mark.
put_setting() {
    rm -f "$copy"/velmor_1.ini*
    case "$1" in
        -) ;;
        ini:*) printf '%s\r\n' "${1#ini:}" >"$copy/velmor_1.ini" ;;
        misnamed:*) printf '%s\r\n' "${1#misnamed:}" >"$copy/velmor_1.ini.txt" ;;
        utf16:*) printf '%s\r\n' "${1#utf16:}" | iconv -f UTF-8 -t UTF-16LE >"$copy/velmor_1.ini" ;;
    esac
}

failed=0
row=0
# Runs --check in one language chosen one way; $1 fr|en, $2 option|locale.
check_in() {
    if [ "$2" = option ]; then
        out=$(LANG=C.UTF-8 "$wine_env" run "$run_dir" "$program" --lang "$1" --check "Z:$driver_copy" 2>&1)
    else
        locale=C.UTF-8
        [ "$1" = fr ] && locale=fr_FR.UTF-8
        out=$(LANG=$locale LC_ALL=$locale "$wine_env" run "$run_dir" "$program" --check "Z:$driver_copy" 2>&1)
    fi
}

# meter command | setting | status | English words | English summary | French words | French summary
#   [| English words to try | French words to try]
while IFS='|' read -r command setting status en_words en_summary fr_words fr_summary en_try fr_try; do
    meter 1 reset && meter 2 reset && meter 1 "$command" || exit 1
    put_setting "$setting"
    row=$((row + 1))
    for language in en fr; do
        words=$en_words summary="In short: $en_summary" to_try=$en_try
        [ $language = fr ] && words=$fr_words summary="En bref : $fr_summary" to_try=$fr_try
        for chosen in option locale; do
            if [ "$width" = 32 ]; then
                case $((row % 4)):$language:$chosen in
                    0:en:option | 1:fr:locale | 2:en:locale | 3:fr:option) ;;
                    *) continue ;;
                esac
            fi
            check_in $language $chosen
            got=$?
            if [ $got != "$status" ] || ! printf '%s\n' "$out" | grep -qF -- "$words" ||
                ! printf '%s\n' "$out" | grep -qxF -- "$summary" ||
                { [ -n "$to_try" ] && ! printf '%s\n' "$out" | grep -qF -- "$to_try"; }; then
                echo "--- '$command', setting '$setting', $language by $chosen: status $got (expected $status), output:"
                printf '%s\n' "$out"
                printf -- '--- expected a line holding: %s\n--- and the line: %s\n' "$words" "$summary"
                [ -n "$to_try" ] && printf -- '--- and a line holding: %s\n' "$to_try"
                failed=1
            fi
        done
    done
done <<'ROWS'
reset|-|0|Verdict: all is well: COM1 answered "RD  0123 mV pH 7.02": 7.02 pH, 123 mV|velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV|Verdict : tout va bien : COM1 a répondu « RD  0123 mV pH 7.02 » : 7,02 pH, 123 mV|velmor_1 (COM1) : le pH-mètre répond, 7,02 pH, 123 mV
noport|-|3|Verdict: no such port: COM1 cannot be opened: the serial adapter of this port is no longer plugged in (Windows error 433)|velmor_1 (COM1): no meter, this PC has no such port|Verdict : ce port n'existe pas : COM1 ne s'ouvre pas : l'adaptateur série de ce port n'est plus branché (erreur Windows 433)|velmor_1 (COM1) : pas de pH-mètre, ce port n'existe pas sur ce PC|What to try: plug in the meter's serial adapter (or check its cable), then open velpanel.exe, beside velread.exe, and click "Find the meter": it asks every COM port, and "Use this port" names the one the meter answers on in the setting file beside the driver (else the Device Manager|À essayer : branchez l'adaptateur série du pH-mètre (ou vérifiez son câble), puis ouvrez velpanel.exe, à côté de velread.exe, et cliquez sur « Chercher le pH-mètre » : il interroge chaque port COM, et « Utiliser ce port » indique celui où le pH-mètre répond dans le fichier de réglage à côté du pilote (sinon, le Gestionnaire de périphériques
held|-|4|Verdict: port in use: COM1 cannot be opened: access denied: another program holds the port (Windows error 5)|velmor_1 (COM1): the port is held by another program|Verdict : port occupé : COM1 ne s'ouvre pas : accès refusé : un autre programme tient le port (erreur Windows 5)|velmor_1 (COM1) : port occupé par un autre programme
silent on|-|5|Verdict: no answer within the time-out: COM1 opened, but no reply line came within 1000 ms|velmor_1 (COM1): the port opens, but the meter does not answer|Verdict : pas de réponse dans le délai : COM1 s'ouvre, mais aucune ligne de réponse n'est venue en 1000 ms|velmor_1 (COM1) : le port s'ouvre, mais le pH-mètre ne répond pas
reply RD  ab\x01"\\|-|6|Verdict: a reply without a number: COM1 answered "RD  ab\x01\"\\"|velmor_1 (COM1): a reply without a number; is it the pH meter?|Verdict : une réponse sans nombre : COM1 a répondu « RD  ab\x01\"\\ »|velmor_1 (COM1) : une réponse sans nombre, est-ce bien le pH-mètre ?
reset|ini:port=COM07|7|line 1 "COM07": the number is written without a leading zero: port=COM7.|velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV. The setting file velmor_1.ini is refused.|ligne 1 « COM07 » : le numéro s'écrit sans zéro devant : port=COM7.|velmor_1 (COM1) : le pH-mètre répond, 7,02 pH, 123 mV. Le fichier de réglage velmor_1.ini est refusé.
reset|ini:port=\\.\COM12|7|line 1 "\\.\COM12": the port is written without \\.\ in front: port=COM12.|velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV. The setting file velmor_1.ini is refused.|ligne 1 « \\.\COM12 » : le port s'écrit sans \\.\ devant : port=COM12.|velmor_1 (COM1) : le pH-mètre répond, 7,02 pH, 123 mV. Le fichier de réglage velmor_1.ini est refusé.
reset|misnamed:port=COM12|7|the file beside the driver is named velmor_1.ini.txt, not velmor_1.ini (Windows hides the ending ".txt" of names): rename it velmor_1.ini.|velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV. The setting file velmor_1.ini.txt is refused.|le fichier à côté du pilote s'appelle velmor_1.ini.txt, pas velmor_1.ini (Windows cache la fin « .txt » des noms) : renommez-le velmor_1.ini.|velmor_1 (COM1) : le pH-mètre répond, 7,02 pH, 123 mV. Le fichier de réglage velmor_1.ini.txt est refusé.
reset|utf16:port=COM12|7|the file is saved as UTF-16 ("Unicode"); in Notepad, "Save as" with the encoding ANSI or UTF-8.|velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV. The setting file velmor_1.ini is refused.|le fichier est enregistré en Unicode (UTF-16) ; dans le Bloc-notes, « Enregistrer sous » avec le codage ANSI ou UTF-8.|velmor_1 (COM1) : le pH-mètre répond, 7,02 pH, 123 mV. Le fichier de réglage velmor_1.ini est refusé.
noport|ini:PORT = com12 ; the adapter|0|names COM12.|velmor_1 (COM12): the meter answers, 7.02 pH, 123 mV|indique COM12.|velmor_1 (COM12) : le pH-mètre répond, 7,02 pH, 123 mV
noport|ini:prot=COM12|7|line 1 "prot": unknown key, the keys are port and adapter; write e.g. port=COM7.|velmor_1 (COM1): no meter, this PC has no such port. The setting file velmor_1.ini is refused.|ligne 1 « prot » : clé inconnue, les clés sont port et adapter ; écrivez par exemple port=COM7.|velmor_1 (COM1) : pas de pH-mètre, ce port n'existe pas sur ce PC. Le fichier de réglage velmor_1.ini est refusé.
silent on|ini:port=COM07|7|Verdict: setting file refused; no answer within the time-out: COM1 opened, but no reply line came within 1000 ms|velmor_1 (COM1): the port opens, but the meter does not answer. The setting file velmor_1.ini is refused.|Verdict : fichier de réglage refusé ; pas de réponse dans le délai : COM1 s'ouvre, mais aucune ligne de réponse n'est venue en 1000 ms|velmor_1 (COM1) : le port s'ouvre, mais le pH-mètre ne répond pas. Le fichier de réglage velmor_1.ini est refusé.
ROWS

# The double-click, its language taken from the locale, in a folder holding
# velmor_1 alone: the status, what it found for velmor_1 (its verdict), and at
# the end the summary, then the COM ports of the PC when no driver reached a
# meter, and how to find the meter among them.  A meter that answers through a refused setting file still gets the
# refusal in its verdict and summary.
# meter command | setting | status | ports listed | English words | English summary | French words | French summary
while IFS='|' read -r command setting status listed en_words en_summary fr_words fr_summary; do
    meter 1 reset && meter 2 reset && meter 2 noport && meter 1 "$command" || exit 1
    put_setting "$setting"
    for language in en fr; do
        locale=C.UTF-8 words=$en_words heading="In short:" summary=$en_summary ports="COM ports on this PC: "
        find='To find the meter among them, open velpanel.exe, beside velread.exe, and click "Find the meter".'
        [ $language = fr ] && locale=fr_FR.UTF-8 words=$fr_words heading="En bref :" summary=$fr_summary ports="Ports COM de ce PC : " \
            find='Pour trouver le pH-mètre parmi eux, ouvrez velpanel.exe, à côté de velread.exe, et cliquez sur « Chercher le pH-mètre ».'

        out=$(cd "$copy" && echo | LANG=$locale LC_ALL=$locale "$wine_env" run "$run_dir" "$copy/velread.exe" 2>&1); got=$?
        tail=$(printf '%s\n' "$out" | tail -6)
        shows_ports=no
        # The ports, and how to find the meter among them, on one line.
        printf '%s\n' "$tail" | grep -F -- "$ports" | grep -qF -- "$find" && shows_ports=yes
        if [ $got != "$status" ] || ! printf '%s\n' "$out" | grep -qF -- "$words" ||
            ! printf '%s\n' "$tail" | grep -qxF -- "$heading" || ! printf '%s\n' "$tail" | grep -qxF -- "  $summary" ||
            [ $shows_ports != "$listed" ]; then
            echo "--- double-click, '$command', setting '$setting', $language: status $got (expected $status), output:"
            printf '%s\n' "$out"
            printf -- '--- expected a line holding: %s\n--- and at the end: %s, then "  %s", the ports listed: %s\n' \
                "$words" "$heading" "$summary" "$listed"
            failed=1
        fi
    done
done <<'ROWS'
noport|-|3|yes|Verdict: no such port: COM1 cannot be opened: the serial adapter of this port is no longer plugged in (Windows error 433)|velmor_1 (COM1): no meter, this PC has no such port|Verdict : ce port n'existe pas : COM1 ne s'ouvre pas : l'adaptateur série de ce port n'est plus branché (erreur Windows 433)|velmor_1 (COM1) : pas de pH-mètre, ce port n'existe pas sur ce PC
reset|ini:port=COM07|7|no|Verdict: setting file refused: velmor_1.ini is refused; COM1, the driver's own port, answers: 7.02 pH, 123 mV|velmor_1 (COM1): the meter answers, 7.02 pH, 123 mV. The setting file velmor_1.ini is refused.|Verdict : fichier de réglage refusé : velmor_1.ini est refusé ; COM1, le port propre du pilote, répond : 7,02 pH, 123 mV|velmor_1 (COM1) : le pH-mètre répond, 7,02 pH, 123 mV. Le fichier de réglage velmor_1.ini est refusé.
ROWS

meter 1 reset && meter 2 reset && meter 1 noport || exit 1
err=$("$wine_env" run "$run_dir" "$program" --lang en --count 1 --interval 0 "Z:$dll" 2>&1 >/dev/null); got=$?
if [ $got != 3 ] || ! printf '%s\n' "$err" | grep -q "no reading was a value; velread --check"; then
    echo "readings without a value: status $got, '$err'"
    failed=1
fi
meter 1 reset
rm -rf "$copy"
[ $failed = 0 ] && echo "velread --check: every cause as expected, in both languages"
exit $failed
