#include "words.h"

#include <windows.h>

#include <cstdio>

namespace {

const Saying sayings[] = {
    {Say::window_title, L"velmor — pH-mètre", L"velmor — pH meter"},
    {Say::driver_label, L"&Pilote lu en direct :", L"&Driver read live:"},
    {Say::summary_heading, L"Ce que les pilotes trouvent", L"What the drivers find"},
    {Say::summary_checking, L"{1} : vérification…", L"{1}: checking…"},
    {Say::summary_not_here, L"{1} : pas dans ce dossier", L"{1}: not in this folder"},
    {Say::summary_not_loaded, L"{1} : ne se charge pas ({2})", L"{1}: cannot be loaded ({2})"},
    {Say::summary_answers, L"{1} ({2}) : le pH-mètre répond, {3} — {4}", L"{1} ({2}): the meter answers, {3} — {4}"},
    {Say::summary_no_meter, L"{1} ({2}) : {3} — {4}", L"{1} ({2}): {3} — {4}"},
    {Say::from_default, L"son port par défaut", L"its default port"},
    {Say::from_setting, L"réglé par {1}", L"set by {1}"},
    {Say::from_refused, L"{1} refusé ({2}), donc son port par défaut",
     L"{1} refused ({2}), so its default port"},
    {Say::cause_no_port, L"pas de pH-mètre, ce port n'existe pas sur ce PC",
     L"no meter, this port does not exist on this PC"},
    {Say::cause_in_use, L"port occupé : le logiciel d'acquisition est-il ouvert ?",
     L"port in use: is the acquisition program open?"},
    {Say::cause_silent, L"le pH-mètre ne répond pas", L"the meter does not answer"},
    {Say::cause_no_value, L"une réponse sans valeur", L"a reply without a value"},
    {Say::try_no_port, L"Branchez l'adaptateur série du pH-mètre, puis cliquez sur « Chercher le pH-mètre ».",
     L"Plug in the meter's serial adapter, then click \"Find the meter\"."},
    {Say::try_in_use, L"Fermez le logiciel d'acquisition (ou l'autre programme qui tient le port), puis reprenez.",
     L"Close the acquisition program (or the other program holding the port), then go on."},
    {Say::try_silent, L"Allumez le pH-mètre, vérifiez le câble et réglez sa liaison à {1}.",
     L"Switch the meter on, check the cable and set its line to {1}."},
    {Say::try_no_value, L"Vérifiez que c'est bien le pH-mètre sur ce port et qu'il affiche une mesure.",
     L"Check that the pH meter is on this port and shows a measurement."},
    {Say::live_heading, L"En direct", L"Live"},
    {Say::live_reading, L"{1} lu sur {2}, une fois par seconde", L"{1} read on {2}, once a second"},
    {Say::live_starting, L"{1} : chargement du pilote…", L"{1}: loading the driver…"},
    {Say::live_stopped, L"Arrêté : {1} est déchargé, le port est libre pour le logiciel d'acquisition.",
     L"Stopped: {1} is unloaded, the port is free for the acquisition program."},
    {Say::reading_absent, L"pas de lecture", L"no reading"},
    {Say::absent_because, L"pas de lecture : {1}", L"no reading: {1}"},
    {Say::stop, L"&Arrêter", L"&Stop"},
    {Say::go, L"&Reprendre", L"&Go on"},
    {Say::save, L"&Enregistrer les lectures…", L"&Save the readings…"},
    {Say::saved, L"{1} lectures enregistrées dans {2}", L"{1} readings saved in {2}"},
    {Say::save_failed, L"Impossible d'enregistrer {1} : {2}", L"Cannot save {1}: {2}"},
    {Say::save_nothing, L"Aucune lecture à enregistrer pour l'instant.", L"No readings to save yet."},
    {Say::chart_caption, L"les 10 dernières minutes", L"the last 10 minutes"},
    {Say::find, L"&Chercher le pH-mètre", L"&Find the meter"},
    {Say::find_warning,
     L"Envoie la commande du pH-mètre une fois sur chaque port COM : un autre appareil branché pourrait y réagir.",
     L"Sends the meter's command once to every COM port: another instrument plugged in may react to it."},
    {Say::searching, L"Recherche sur {1} ports…", L"Searching {1} ports…"},
    {Say::search_none, L"Aucun port COM sur ce PC : branchez l'adaptateur série, puis cherchez à nouveau.",
     L"No COM port on this PC: plug in the serial adapter, then search again."},
    {Say::search_found, L"{1} ports interrogés en {2} s : le pH-mètre répond sur {3}.",
     L"{1} ports asked in {2} s: the meter answers on {3}."},
    {Say::search_nobody,
     L"{1} ports interrogés en {2} s : le pH-mètre n'a répondu sur aucun. Vérifiez qu'il est allumé et branché, "
     L"puis cherchez à nouveau.",
     L"{1} ports asked in {2} s: the meter answered on none. Check that it is on and plugged in, then search "
     L"again."},
    {Say::line_words, L"{1} bauds, sans parité, {2} bits de données, {3} bit d'arrêt",
     L"{1} baud, no parity, {2} data bits, {3} stop bit"},
    {Say::reading_pair, L"{1} {2}, {3} {4}", L"{1} {2}, {3} {4}"},
    {Say::search_stopping, L"Arrêt de la lecture en direct, puis recherche…",
     L"Stopping the live view, then searching…"},
    {Say::search_port_answers, L"{1} : le pH-mètre répond, {2}", L"{1}: the meter answers, {2}"},
    {Say::search_port_silent, L"{1} : pas de réponse", L"{1}: no answer"},
    {Say::search_port_missing, L"{1} : ne s'ouvre pas", L"{1}: cannot be opened"},
    {Say::search_port_in_use, L"{1} : occupé par un autre programme", L"{1}: in use by another program"},
    {Say::search_port_no_value, L"{1} : une réponse sans valeur", L"{1}: a reply without a value"},
    {Say::use_port, L"&Utiliser ce port", L"&Use this port"},
    {Say::use_pick_first, L"Choisissez d'abord dans la liste le port où le pH-mètre répond.",
     L"First pick the port where the meter answers in the list."},
    {Say::setting_written, L"{1} écrit : port={2}. {3} lit maintenant le pH-mètre sur {2} : {4}.",
     L"{1} written: port={2}. {3} now reads the meter on {2}: {4}."},
    {Say::setting_written_no_reading, L"{1} écrit : port={2}. Mais {3} ne lit pas le pH-mètre sur {2} : {4}.",
     L"{1} written: port={2}. But {3} does not read the meter on {2}: {4}."},
    {Say::setting_unwritable,
     L"Windows refuse l'écriture dans le dossier {1}. Fermez cette fenêtre, puis faites un clic droit sur "
     L"velpanel.exe et choisissez « Exécuter en tant qu'administrateur ».",
     L"Windows does not allow writing in the folder {1}. Close this window, then right-click velpanel.exe and "
     L"choose \"Run as administrator\"."},
    {Say::setting_write_failed, L"Impossible d'écrire {1} : {2}", L"Cannot write {1}: {2}"},
    {Say::setting_too_large, L"{1} est trop long pour un fichier de réglage : videz-le, puis réessayez.",
     L"{1} is too long for a setting file: empty it, then try again."},
    {Say::txt_found,
     L"Il y a un fichier {1} à côté du pilote : Windows a ajouté « .txt » au nom, et le pilote ne le lit pas.",
     L"There is a file {1} beside the driver: Windows added \".txt\" to its name, and the driver does not read it."},
    {Say::txt_rename, L"Re&nommer en {1}", L"Re&name it {1}"},
    {Say::txt_renamed, L"{1} renommé en {2} : le pilote le lit maintenant.",
     L"{1} renamed {2}: the driver reads it now."},
    {Say::txt_rename_failed, L"Impossible de renommer {1} : {2}", L"Cannot rename {1}: {2}"},
    {Say::csv_filter, L"Lectures CSV (*.csv)", L"CSV readings (*.csv)"},
};

} // namespace

Language user_language()
{
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH ? Language::french : Language::english;
}

const wchar_t *say(Say id, Language language)
{
    for (const Saying &row : sayings)
        if (row.id == id)
            return language == Language::french ? row.french : row.english;
    return L"";
}

std::wstring fill(const std::wstring &pattern, const std::wstring &a1, const std::wstring &a2, const std::wstring &a3,
                  const std::wstring &a4)
{
    const std::wstring *args[] = {&a1, &a2, &a3, &a4};
    std::wstring out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'{' && i + 2 < pattern.size() && pattern[i + 2] == L'}' && pattern[i + 1] >= L'1' &&
            pattern[i + 1] <= L'4') {
            out += *args[pattern[i + 1] - L'1'];
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::wstring people_number(double value, Language language)
{
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%.10g", value);
    std::wstring number = text;
    if (language == Language::french)
        for (wchar_t &c : number)
            if (c == L'.')
                c = L',';
    return number;
}
