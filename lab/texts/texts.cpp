// Every sentence the programs show, in French and in English, one row each
// in the order of its id; the language chosen once for the program.  Their
// blanks are filled in phrasing.cpp.
#include "texts.h"

namespace {

const Saying table[] = {
    {Say::version_line, L"velread {1}, {2} bits : charge les pilotes velmor de {2} bits",
     L"velread {1}, {2}-bit: loads {2}-bit velmor drivers"},
    {Say::usage,
     L"Emploi : velread [OPTION]... PILOTE\n"
     L"         velread --check PILOTE\n"
     L"Charge un pilote de pH-mètre velmor (velmor_1.dll lit le pH-mètre sur COM1,\n"
     L"velmor_2.dll celui sur COM2, sauf si un fichier de réglage à côté de la DLL\n"
     L"indique un autre port), montre son titre, sa description et les unités des\n"
     L"voies, puis lit le pH-mètre et écrit une ligne CSV par mesure :\n"
     L"  time,channel,value,unit\n"
     L"avec l'heure locale au format ISO 8601, la voie 0 (pH) ou 1 (mV). Une mesure\n"
     L"manquée (pas de pH-mètre, pas de réponse en une seconde, une réponse sans\n"
     L"nombre) a une valeur vide et l'unité « absent ». Les lignes avant l'en-tête\n"
     L"CSV commencent par « # ».\n"
     L"\n"
     L"Avec --check, velread ne lit pas de valeurs mais dit pourquoi les mesures\n"
     L"sont absentes : il essaie le port du pilote avec le code série du pilote\n"
     L"et dit ce qu'il a trouvé, et quoi essayer : pas de pH-mètre sur ce port,\n"
     L"port occupé, pas de réponse dans le délai, une réponse sans nombre, un\n"
     L"fichier de réglage refusé, ou tout va bien avec une mesure. Il dit aussi ce\n"
     L"que le pilote a fait de son fichier de réglage (velmor_1.ini à côté de\n"
     L"velmor_1.dll, par exemple la ligne port=COM7).\n"
     L"\n"
     L"Lancé sans arguments (un double-clic sur velread.exe), il lit pendant\n"
     L"quelques secondes les velmor_1.dll et velmor_2.dll posés à côté de lui,\n"
     L"dit ce qu'il a trouvé, en une ligne par pilote à la fin, et attend Entrée.\n"
     L"\n"
     L"PILOTE est un nom de fichier ou un chemin ; un nom qui n'est pas un fichier\n"
     L"du dossier courant est cherché là où Windows cherche les DLL (à côté de\n"
     L"velread.exe d'abord).\n"
     L"\n"
     L"Options :\n"
     L"  -c, --channel 0|1|both  les voies à lire (par défaut : both, les deux)\n"
     L"  -n, --count N           lire chaque voie N fois, puis s'arrêter\n"
     L"                          (par défaut : jusqu'à Ctrl+C)\n"
     L"  -i, --interval SECONDES temps d'un tour de mesures au suivant\n"
     L"                          (par défaut 1 ; décimales permises, ex. 0.5)\n"
     L"      --check             dire pourquoi les mesures sont absentes\n"
     L"      --lang fr|en        la langue des messages (par défaut : celle de\n"
     L"                          Windows)\n"
     L"  -h, --help              montrer cette aide\n"
     L"      --version           montrer la version et les bits de ce velread\n"
     L"\n"
     L"Exemples :\n"
     L"  velread velmor_1.dll\n"
     L"  velread -n 10 -i 0.5 -c 0 C:\\pilotes\\velmor_2.dll > mesures.csv\n"
     L"  velread --check velmor_1.dll\n"
     L"\n"
     L"Code de sortie :\n"
     L"  0  au moins une mesure était une valeur (avec --check : tout va bien)\n"
     L"  1  le pilote ne se charge pas ou il lui manque une entrée\n"
     L"  2  option erronée\n"
     L"  3  aucune mesure n'était une valeur (avec --check : ce port n'existe pas)\n"
     L"  4  avec --check : port occupé\n"
     L"  5  avec --check : pas de réponse dans le délai\n"
     L"  6  avec --check : une réponse sans nombre\n"
     L"  7  avec --check : le fichier de réglage est refusé\n"
     L"  8  avec --check : l'adaptateur indiqué (adapter=) n'est pas branché\n"
     L"  9  avec --check : plusieurs adaptateurs sont celui indiqué\n"
     L"Sans arguments : celui du pilote qui va le mieux (0 quand un pilote a lu le\n"
     L"pH-mètre) ; 1 quand aucun ne se charge.\n",
     L"Usage: velread [OPTION]... DRIVER\n"
     L"       velread --check DRIVER\n"
     L"Loads a velmor pH-meter driver (velmor_1.dll reads the meter on COM1,\n"
     L"velmor_2.dll the one on COM2, unless a setting file beside the DLL names\n"
     L"another port), shows its title, description and channel units, then reads\n"
     L"the meter and prints one CSV line per reading:\n"
     L"  time,channel,value,unit\n"
     L"with the local time in ISO 8601 form, channel 0 (pH) or 1 (mV).  A reading\n"
     L"that failed (no meter, no answer within a second, a reply without a number)\n"
     L"shows an empty value and the unit \"absent\".  The lines before the CSV\n"
     L"header start with '#'.\n"
     L"\n"
     L"With --check, velread reads no values but tells why readings are absent:\n"
     L"it tries the port the driver uses, with the driver's own serial code and\n"
     L"line settings, and says which of these it found, and what to try:\n"
     L"no such port, port in use, no answer within the time-out, a reply without\n"
     L"a number (with the reply's bytes), a refused setting file, or all is well\n"
     L"with a reading.  It also says what the driver made of its setting file\n"
     L"(velmor_1.ini beside velmor_1.dll, e.g. the line port=COM7).\n"
     L"\n"
     L"Started without arguments (a double-click on velread.exe), it reads the\n"
     L"velmor_1.dll and velmor_2.dll beside it for a few seconds, says what it\n"
     L"found, one line per driver at the end, and waits for Enter.\n"
     L"\n"
     L"DRIVER is a file name or path; a name that is no file in the current folder\n"
     L"is looked for where Windows looks for DLLs (next to velread.exe first).\n"
     L"\n"
     L"Options:\n"
     L"  -c, --channel 0|1|both  which channels to read (default: both)\n"
     L"  -n, --count N           read each channel N times, then stop\n"
     L"                          (default: until Ctrl+C)\n"
     L"  -i, --interval SECONDS  time from one round of readings to the next\n"
     L"                          (default 1; decimals allowed, e.g. 0.5)\n"
     L"      --check             tell why readings are absent (see above)\n"
     L"      --lang fr|en        the language of the messages (default: Windows')\n"
     L"  -h, --help              show this help\n"
     L"      --version           show the version and width of this velread\n"
     L"\n"
     L"Examples:\n"
     L"  velread velmor_1.dll\n"
     L"  velread -n 10 -i 0.5 -c 0 C:\\drivers\\velmor_2.dll > readings.csv\n"
     L"  velread --check velmor_1.dll\n"
     L"\n"
     L"Exit status:\n"
     L"  0  at least one reading was a value (with --check: all is well)\n"
     L"  1  the driver cannot be loaded or lacks an entry\n"
     L"  2  bad option\n"
     L"  3  no reading was a value (with --check: no such port)\n"
     L"  4  with --check: port in use\n"
     L"  5  with --check: no answer within the time-out\n"
     L"  6  with --check: a reply without a number\n"
     L"  7  with --check: the setting file is refused\n"
     L"  8  with --check: the adapter named (adapter=) is not plugged in\n"
     L"  9  with --check: several adapters are the one named\n"
     L"Without arguments: that of the driver that fared best (0 when a driver read\n"
     L"the meter); 1 when none could be loaded.\n"},
    {Say::see_help, L"(velread --help montre les options)", L"(velread --help shows the options)"},
    {Say::option_needs_value, L"l'option {1} demande une valeur", L"option {1} needs a value"},
    {Say::bad_channel, L"voie « {1} » : donnez 0 (pH), 1 (mV) ou both",
     L"channel '{1}': give 0 (pH), 1 (mV) or both"},
    {Say::bad_count, L"nombre « {1} » : donnez un nombre entier de 1 à 999999999",
     L"count '{1}': give a whole number from 1 to 999999999"},
    {Say::bad_interval, L"intervalle « {1} » : donnez des secondes, par exemple 1 ou 0.5 (au plus 86400)",
     L"interval '{1}': give seconds, e.g. 1 or 0.5 (at most 86400)"},
    {Say::bad_language, L"langue « {1} » : donnez fr ou en", L"language '{1}': give fr or en"},
    {Say::unknown_option, L"option inconnue « {1} »", L"unknown option '{1}'"},
    {Say::one_driver, L"un pilote à la fois : « {1} » et « {2} »", L"one driver at a time: '{1}' and '{2}'"},
    {Say::which_driver, L"quel pilote ? par exemple : velread velmor_1.dll",
     L"which driver? e.g. velread velmor_1.dll"},
    {Say::check_alone, L"--check lit une fois et ne prend ni -c, ni -n, ni -i",
     L"--check reads once and takes no -c, -n or -i"},
    {Say::no_value_read, L"aucune mesure n'était une valeur ; velread --check {1} dit pourquoi",
     L"no reading was a value; velread --check {1} tells why"},
    {Say::stopped_by_fault,
     L"arrêté par une faute : exception {1} à l'adresse {2} dans {3} ; signalez cette ligne à qui a fait ce fichier",
     L"stopped by a fault: exception {1} at {2} in {3}; please report this line to whoever made that file"},
    {Say::stopped_by_fault_nowhere,
     L"arrêté par une faute : exception {1} à l'adresse {2}, hors de tout fichier chargé ; signalez cette ligne "
     L"aux auteurs de velread",
     L"stopped by a fault: exception {1} at {2}, outside every file loaded; please report this line to the "
     L"makers of velread"},
    {Say::stopped_uncaught,
     L"arrêté par une erreur que rien n'a rattrapée : {1} ; signalez cette ligne aux auteurs de velread",
     L"stopped by an error nothing caught: {1}; please report this line to the makers of velread"},
    {Say::ended_early,
     L"arrêté avant la fin de son travail, sans dire pourquoi : quelque chose qu'il appelait, le pilote par "
     L"exemple, y a mis fin",
     L"ended before its work was done, without saying why: something it called, such as the driver, ended it"},

    {Say::other_width,
     L"« {1} » est un pilote {2} bits, et ce velread est en {3} bits : un programme ne charge que les pilotes "
     L"de ses propres bits.\nVérifiez-le avec {4}, ou donnez à ce velread le pilote {3} bits.",
     L"'{1}' is a {2}-bit driver, and this velread is {3}-bit: a program loads only drivers of its own "
     L"width.\nCheck it with {4}, or give this velread the {3}-bit driver."},
    {Say::other_velread_where, L"le velread.exe du dossier {1}-bit du zip velmor",
     L"the velread.exe in the {1}-bit folder of the velmor zip"},
    {Say::not_a_library,
     L"« {1} » n'est pas une bibliothèque Windows pour ce PC (erreur 193, fichier d'un autre type) : prenez "
     L"velmor_1.dll ou velmor_2.dll dans le zip velmor.",
     L"'{1}' is not a Windows library for this PC (error 193): take velmor_1.dll or velmor_2.dll from the "
     L"velmor zip."},
    {Say::cannot_load, L"le pilote « {1} » ne se charge pas : {2}", L"cannot load the driver '{1}': {2}"},
    {Say::not_a_driver, L"« {1} » n'est pas un pilote velmor : il lui manque l'entrée{2}",
     L"'{1}' is not a velmor driver: it has no entry{2}"},

    {Say::error_words, L"{1} (erreur Windows {2})", L"{1} (Windows error {2})"},
    {Say::error_system_text, L"Windows dit : {1} (erreur {2})", L"Windows says: {1} (error {2})"},
    {Say::error_no_text, L"Windows ne donne pas de texte pour l'erreur {1}",
     L"Windows gives no words for its error {1}"},
    {Say::port_not_found, L"ce port n'existe pas sur ce PC", L"this PC has no port of that name"},
    {Say::port_held, L"accès refusé : un autre programme tient le port",
     L"access denied: another program holds the port"},
    {Say::adapter_failed, L"le port ne fonctionne pas : l'adaptateur série ou son pilote Windows est en défaut",
     L"the port does not work: the serial adapter or its Windows driver has failed"},
    {Say::adapter_stuck, L"le port n'a pas répondu à temps : l'adaptateur série est peut-être bloqué",
     L"the port did not respond in time: the serial adapter may be stuck"},
    {Say::adapter_unplugged, L"l'adaptateur série de ce port n'est plus branché",
     L"the serial adapter of this port is no longer plugged in"},

    {Say::setting_none, L"Réglage : pas de fichier {1} ; le pilote utilise son propre port, {2}.",
     L"Setting: no file {1}; the driver uses its own port, {2}."},
    {Say::setting_names, L"Réglage : {1} indique {2}.", L"Setting: {1} names {2}."},
    {Say::setting_names_none, L"Réglage : {1} n'indique pas de port ; le pilote utilise son propre port, {2}.",
     L"Setting: {1} names no port; the driver uses its own port, {2}."},
    {Say::setting_adapter,
     L"Réglage : {1} indique l'adaptateur {2} ; le pilote prend le port où il est branché, ici {3}.",
     L"Setting: {1} names the adapter {2}; the driver takes the port it is plugged into, here {3}."},
    {Say::setting_adapter_unfound,
     L"Réglage : {1} indique l'adaptateur {2} ; le pilote prend le port où il est branché.",
     L"Setting: {1} names the adapter {2}; the driver takes the port it is plugged into."},
    {Say::device_behind, L"Périphérique derrière {1} : {2} ({3})", L"Device behind {1}: {2} ({3})"},
    {Say::searched_adapter, L"{1}, adaptateur {2}", L"{1}, adapter {2}"},
    {Say::setting_folder_unknown,
     L"Réglage : le dossier du pilote est inconnu ; le pilote utilise son propre port, {1}.",
     L"Setting: the driver's folder is unknown; it uses its own port, {1}."},
    {Say::setting_refused_line, L"Réglage refusé : {1}, ligne {2} « {3} » : {4}.",
     L"Setting refused: {1}, line {2} \"{3}\": {4}."},
    {Say::setting_refused_file, L"Réglage refusé : {1} : {2}.", L"Setting refused: {1}: {2}."},
    {Say::setting_misnamed,
     L"Réglage refusé : le fichier à côté du pilote s'appelle {1}, pas {2} (Windows cache la fin « {3} » "
     L"des noms) : renommez-le {2}.",
     L"Setting refused: the file beside the driver is named {1}, not {2} (Windows hides the ending \"{3}\" "
     L"of names): rename it {2}."},
    {Say::setting_default_instead,
     L"Le pilote utilise donc son propre port, {1}. Corrigez le fichier, puis rechargez le pilote (fermez et "
     L"rouvrez le programme d'acquisition).",
     L"So the driver uses its own port, {1}. Mend the file, then load the driver again (close and reopen the "
     L"acquisition program)."},
    {Say::fault_unreadable, L"le fichier n'a pas pu être lu", L"the file could not be read"},
    {Say::fault_too_large, L"le fichier est trop long pour un réglage (plus de 4096 octets)",
     L"the file is too long for a setting file (over 4096 bytes)"},
    {Say::fault_utf16,
     L"le fichier est enregistré en Unicode (UTF-16) ; dans le Bloc-notes, « Enregistrer sous » avec le "
     L"codage ANSI ou UTF-8",
     L"the file is saved as UTF-16 (\"Unicode\"); in Notepad, \"Save as\" with the encoding ANSI or UTF-8"},
    {Say::fault_no_equals, L"la ligne n'est pas de la forme clé=valeur ; écrivez par exemple port=COM7",
     L"the line is not key=value; write e.g. port=COM7"},
    {Say::fault_unknown_key, L"clé inconnue, les clés sont port et adapter ; écrivez par exemple port=COM7",
     L"unknown key, the keys are port and adapter; write e.g. port=COM7"},
    {Say::fault_bad_port, L"ce n'est pas un port de COM1 à COM256 ; écrivez par exemple port=COM7",
     L"not a port from COM1 to COM256; write e.g. port=COM7"},
    {Say::fault_repeated, L"le port est indiqué deux fois ; gardez une seule ligne port=",
     L"the port is given twice; keep one port= line"},
    {Say::fault_leading_zero, L"le numéro s'écrit sans zéro devant : port=COM{1}",
     L"the number is written without a leading zero: port=COM{1}"},
    {Say::fault_device_path, L"le port s'écrit sans \\\\.\\ devant : port=COM{1}",
     L"the port is written without \\\\.\\ in front: port=COM{1}"},
    {Say::fault_bad_adapter,
     L"ce n'est pas l'identifiant matériel d'un adaptateur USB ; écrivez-le comme le Gestionnaire de "
     L"périphériques le montre, par exemple adapter=USB\\VID_1A86&PID_7523, suivi au besoin de \\ et du "
     L"numéro de série de l'adaptateur",
     L"not the hardware id of a USB adapter; write it as the Device Manager shows it, e.g. "
     L"adapter=USB\\VID_1A86&PID_7523, followed if need be by \\ and the adapter's serial number"},
    {Say::fault_socket_instance,
     L"ce qui suit le second \\ est le nom que Windows donne à la prise USB, pas un numéro de série : "
     L"gardez l'identifiant matériel seul, par exemple adapter=USB\\VID_1A86&PID_7523",
     L"what follows the second \\ is the name Windows gives the USB socket, not a serial number: keep "
     L"the hardware id alone, e.g. adapter=USB\\VID_1A86&PID_7523"},
    {Say::fault_two_sources, L"le port est indiqué deux fois ; gardez une seule ligne, port= ou adapter=",
     L"the port is given twice; keep one line, port= or adapter="},

    {Say::check_driver, L"Pilote : {1}", L"Driver: {1}"},
    {Say::check_title, L"Titre : {1}", L"Title: {1}"},
    {Say::check_detail, L"Détail : {1}", L"Detail: {1}"},
    {Say::checking_port, L"Essai de {1} ({2}, délai {3} ms)", L"Trying {1} ({2}, time-out {3} ms)"},
    {Say::line_words, L"{1} bauds, {2} bits de données, parité : {3}, bits d'arrêt : {4}",
     L"{1} baud, {2} data bits, parity: {3}, stop bits: {4}"},
    {Say::parity_none, L"aucune", L"none"},
    {Say::parity_some, L"oui", L"yes"},
    {Say::verdict_label, L"Verdict : {1}", L"Verdict: {1}"},
    {Say::verdict_and, L"{1} ; {2}", L"{1}; {2}"},
    {Say::headline_detail, L"{1} : {2}", L"{1}: {2}"},
    {Say::to_try_label, L"À essayer : {1}", L"What to try: {1}"},
    {Say::summary_label, L"En bref : {1}", L"In short: {1}"},
    {Say::summary_heading, L"En bref :", L"In short:"},
    {Say::headline_value, L"tout va bien", L"all is well"},
    {Say::headline_no_port, L"ce port n'existe pas", L"no such port"},
    {Say::headline_in_use, L"port occupé", L"port in use"},
    {Say::headline_silent, L"pas de réponse dans le délai", L"no answer within the time-out"},
    {Say::headline_no_value, L"une réponse sans nombre", L"a reply without a number"},
    {Say::headline_refused, L"fichier de réglage refusé", L"setting file refused"},
    {Say::headline_adapter_absent, L"adaptateur non branché", L"adapter not plugged in"},
    {Say::headline_adapter_several, L"plusieurs adaptateurs", L"several adapters"},
    {Say::detail_adapter_absent,
     L"aucun port série de ce PC n'est l'adaptateur {1} ; le pilote n'essaie aucun autre port et n'écrit rien",
     L"no serial port of this PC is the adapter {1}; the driver tries no other port and writes nothing"},
    {Say::detail_adapter_several,
     L"{1} adaptateurs {2} sont branchés, {3} ; le pilote n'en prend aucun et n'écrit rien",
     L"{1} adapters {2} are plugged in, {3}; the driver takes none of them and writes nothing"},
    {Say::port_with_serial, L"{1} (n° de série {2})", L"{1} (serial number {2})"},
    {Say::detail_value, L"{1} a répondu « {2} » : {3}", L"{1} answered \"{2}\": {3}"},
    {Say::detail_not_opened, L"{1} ne s'ouvre pas : {2}", L"{1} cannot be opened: {2}"},
    {Say::detail_silent, L"{1} s'ouvre, mais aucune ligne de réponse n'est venue en {2} ms",
     L"{1} opened, but no reply line came within {2} ms"},
    {Say::detail_no_value, L"{1} a répondu « {2} », sans pH ni mV là où le pilote les lit",
     L"{1} answered \"{2}\", with no pH or mV where the driver reads them"},
    {Say::detail_refused_value, L"{1} est refusé ; {2}, le port propre du pilote, répond : {3}",
     L"{1} is refused; {2}, the driver's own port, answers: {3}"},
    {Say::try_no_port,
     L"branchez l'adaptateur série du pH-mètre (ou vérifiez son câble), puis ouvrez velpanel.exe, à côté de "
     L"velread.exe, et cliquez sur « {1} » : il interroge chaque port COM, et « {2} » indique celui où le "
     L"pH-mètre répond dans le fichier de réglage à côté du pilote (sinon, le Gestionnaire de périphériques "
     L"montre le numéro COM de l'adaptateur sous « Ports (COM et LPT) » : écrivez-le dans ce fichier, "
     L"port=COM7)",
     L"plug in the meter's serial adapter (or check its cable), then open velpanel.exe, beside velread.exe, and "
     L"click \"{1}\": it asks every COM port, and \"{2}\" names the one the meter answers on in the setting file "
     L"beside the driver (else the Device Manager shows the adapter's COM number under \"Ports (COM & LPT)\": "
     L"write it in that file, port=COM7)"},
    {Say::try_no_port_in_window,
     L"branchez l'adaptateur série du pH-mètre (ou vérifiez son câble), puis cliquez sur « {1} » dans cette "
     L"fenêtre : il interroge chaque port COM, et « {2} » indique celui où le pH-mètre répond dans le fichier de "
     L"réglage à côté du pilote",
     L"plug in the meter's serial adapter (or check its cable), then click \"{1}\" in this window: it asks every "
     L"COM port, and \"{2}\" names the one the meter answers on in the setting file beside the driver"},
    {Say::try_in_use,
     L"fermez le programme qui tient le port : le programme d'acquisition lui-même tant qu'il est ouvert, un "
     L"terminal, une autre copie de velread ; puis vérifiez de nouveau",
     L"close the program that holds the port: the acquisition program itself while it is open, a terminal, "
     L"another copy of velread; then check again"},
    {Say::try_silent,
     L"allumez le pH-mètre, vérifiez le câble entre le pH-mètre et le PC, et réglez la ligne du pH-mètre sur "
     L"{1}",
     L"switch the meter on, check the cable between the meter and the computer, and set the meter's line to "
     L"{1}"},
    {Say::try_no_value,
     L"vérifiez que l'appareil sur ce port est bien le pH-mètre et qu'il affiche une mesure ; une réponse qui "
     L"change d'une vérification à l'autre désigne la vitesse de la ligne ou le câble",
     L"check that the meter on this port is the pH meter and that it shows a measurement; a reply that "
     L"changes from one check to the next points at the line's speed or cable"},
    {Say::try_refused, L"corrigez le fichier de réglage comme dit plus haut, puis vérifiez de nouveau",
     L"mend the setting file as said above, then check again"},
    {Say::try_adapter_absent,
     L"branchez l'adaptateur sur une prise USB, n'importe laquelle, et attendez que Windows l'installe ; s'il "
     L"est branché, le Gestionnaire de périphériques montre sous « Ports (COM et LPT) » l'identifiant matériel "
     L"de chaque adaptateur (Propriétés, Détails) : le réglage doit nommer le sien, {1}",
     L"plug the adapter into a USB socket, any of them, and let Windows install it; if it is plugged in, the "
     L"Device Manager shows each adapter's hardware id under \"Ports (COM & LPT)\" (Properties, Details): the "
     L"setting must name its own, {1}"},
    {Say::try_adapter_several,
     L"ne branchez qu'un de ces adaptateurs ; ou, s'ils ont un numéro de série (entre parenthèses ci-dessus), "
     L"écrivez celui du bon dans le réglage, adapter={1}\\NUMÉRO ; des adaptateurs sans numéro ne se "
     L"distinguent que par leur prise : gardez-en un seul branché, ou indiquez son port, port=COM7",
     L"plug in only one of these adapters; or, if they have a serial number (in brackets above), write the "
     L"right one's in the setting, adapter={1}\\NUMBER; adapters without a number differ only by their socket: "
     L"keep one plugged in, or name its port, port=COM7"},
    {Say::reading_of, L"{1} {2}", L"{1} {2}"},
    {Say::no_reading_of, L"{1} absent", L"{1} absent"},
    {Say::summary_value, L"{1} ({2}) : le pH-mètre répond, {3}", L"{1} ({2}): the meter answers, {3}"},
    {Say::summary_no_port, L"{1} ({2}) : pas de pH-mètre, ce port n'existe pas sur ce PC",
     L"{1} ({2}): no meter, this PC has no such port"},
    {Say::summary_in_use, L"{1} ({2}) : port occupé par un autre programme",
     L"{1} ({2}): the port is held by another program"},
    {Say::summary_silent, L"{1} ({2}) : le port s'ouvre, mais le pH-mètre ne répond pas",
     L"{1} ({2}): the port opens, but the meter does not answer"},
    {Say::summary_no_value, L"{1} ({2}) : une réponse sans nombre, est-ce bien le pH-mètre ?",
     L"{1} ({2}): a reply without a number; is it the pH meter?"},
    {Say::summary_refused, L"{1} Le fichier de réglage {2} est refusé.", L"{1} The setting file {2} is refused."},
    {Say::summary_adapter_absent, L"{1} ({2}) : pas de pH-mètre, l'adaptateur n'est pas branché",
     L"{1} ({2}): no meter, the adapter is not plugged in"},
    {Say::summary_adapter_several, L"{1} ({2}) : plusieurs adaptateurs branchés ({3}), aucun n'est pris",
     L"{1} ({2}): several adapters plugged in ({3}), none is taken"},
    // {1} is a summary ended as a sentence.
    {Say::summary_not_loaded, L"{1} : le pilote ne se charge pas (voir plus haut)",
     L"{1}: the driver cannot be loaded (see above)"},

    {Say::checking_folder, L"Vérification des pilotes velmor dans {1}", L"Checking the velmor drivers in {1}"},
    {Say::reading_for, L"Lecture du pH-mètre pendant {1} secondes :", L"Reading the meter for {1} seconds:"},
    {Say::between_rounds, L" ; ", L"; "},
    {Say::driver_works, L"Le pH-mètre répond : ce pilote fonctionne.", L"The meter answers: this driver works."},
    {Say::no_reading_through,
     L"Aucune mesure par ce pilote. Si votre pH-mètre doit être lu ici, voici pourquoi (velread --check {1} "
     L"dit la même chose) :",
     L"No reading through this driver. If your meter is meant to be read here, this is why (velread --check "
     L"{1} says the same):"},
    {Say::no_driver_here,
     L"Pas de velmor_1.dll ni de velmor_2.dll dans ce dossier. Posez velread.exe à côté des pilotes de mêmes "
     L"bits (le dossier 32-bit ou 64-bit du zip velmor) et lancez-le là.",
     L"No velmor_1.dll or velmor_2.dll in this folder. Put velread.exe next to the drivers of the same width "
     L"(the 32-bit or 64-bit folder of the velmor zip) and start it there."},
    {Say::ports_here,
     L"Aucun pilote n'atteint le pH-mètre. Ports COM de ce PC : {1}. Pour trouver le pH-mètre parmi eux, ouvrez "
     L"velpanel.exe, à côté de velread.exe, et cliquez sur « {2} ».",
     L"No driver reaches the meter. COM ports on this PC: {1}. To find the meter among them, open velpanel.exe, "
     L"beside velread.exe, and click \"{2}\"."},
    {Say::no_ports_here,
     L"Aucun pilote n'atteint le pH-mètre, et ce PC n'a aucun port COM : branchez l'adaptateur série du "
     L"pH-mètre.",
     L"No driver reaches the meter, and this PC has no COM port: plug in the meter's serial adapter."},
    {Say::press_enter, L"Appuyez sur Entrée pour fermer cette fenêtre.", L"Press Enter to close this window."},

    {Say::panel_title, L"velmor — pH-mètre", L"velmor — pH meter"},
    {Say::panel_driver_label, L"&Pilote lu en direct :", L"&Driver read live:"},
    {Say::panel_heading, L"Ce que les pilotes trouvent", L"What the drivers find"},
    {Say::panel_checking, L"{1} : vérification…", L"{1}: checking…"},
    {Say::panel_not_here, L"{1} : pas dans ce dossier", L"{1}: not in this folder"},
    {Say::panel_live_heading, L"En direct", L"Live"},
    {Say::panel_live_reading, L"{1} lu sur {2}, une fois par seconde", L"{1} read on {2}, once a second"},
    {Say::panel_live_starting, L"{1} : chargement du pilote…", L"{1}: loading the driver…"},
    {Say::panel_live_stopped, L"Arrêté : {1} est déchargé, le port est libre pour le logiciel d'acquisition.",
     L"Stopped: {1} is unloaded, the port is free for the acquisition program."},
    {Say::panel_no_reading_yet, L"pas de mesure", L"no reading"},
    {Say::panel_stop, L"&Arrêter", L"&Stop"},
    {Say::panel_go, L"&Reprendre", L"&Go on"},
    {Say::panel_save, L"&Enregistrer les mesures…", L"Save the &readings…"},
    {Say::panel_saved, L"{1} mesures enregistrées dans {2}", L"{1} readings saved in {2}"},
    {Say::panel_save_failed, L"Impossible d'enregistrer {1} : {2}", L"Cannot save {1}: {2}"},
    {Say::panel_save_nothing, L"Aucune mesure à enregistrer pour l'instant.", L"No readings to save yet."},
    {Say::panel_chart_caption, L"les 10 dernières minutes", L"the last 10 minutes"},
    {Say::panel_find, L"&Chercher le pH-mètre", L"&Find the meter"},
    {Say::panel_find_warning,
     L"Envoie la commande du pH-mètre une fois sur chaque port COM : un autre appareil branché pourrait y réagir.",
     L"Sends the meter's command once to every COM port: another instrument plugged in may react to it."},
    {Say::panel_searching, L"Recherche sur {1} ports…", L"Searching {1} ports…"},
    {Say::panel_search_none, L"Aucun port COM sur ce PC : branchez l'adaptateur série, puis cherchez à nouveau.",
     L"No COM port on this PC: plug in the serial adapter, then search again."},
    {Say::panel_search_found, L"{1} ports interrogés en {2} s : le pH-mètre répond sur {3}.",
     L"{1} ports asked in {2} s: the meter answers on {3}."},
    {Say::panel_search_nobody,
     L"{1} ports interrogés en {2} s : le pH-mètre n'a répondu sur aucun. Vérifiez qu'il est allumé et branché, "
     L"puis cherchez à nouveau.",
     L"{1} ports asked in {2} s: the meter answered on none. Check that it is on and plugged in, then search "
     L"again."},
    {Say::panel_search_stopping, L"Arrêt de la mesure en direct, puis recherche…",
     L"Stopping the live view, then searching…"},
    {Say::panel_search_after_check, L"La recherche commence dès que les pilotes sont vérifiés…",
     L"The search starts once the drivers are checked…"},
    {Say::panel_search_port_answers, L"{1} : le pH-mètre répond, {2}", L"{1}: the meter answers, {2}"},
    {Say::panel_search_port_silent, L"{1} : pas de réponse", L"{1}: no answer"},
    {Say::panel_search_port_missing, L"{1} : ne s'ouvre pas", L"{1}: cannot be opened"},
    {Say::panel_search_port_in_use, L"{1} : occupé par un autre programme", L"{1}: in use by another program"},
    {Say::panel_search_port_no_value, L"{1} : une réponse sans valeur", L"{1}: a reply without a value"},
    {Say::panel_use_port, L"&Utiliser ce port", L"&Use this port"},
    {Say::panel_use_pick_first, L"Choisissez d'abord dans la liste le port où le pH-mètre répond.",
     L"First pick the port where the meter answers in the list."},
    {Say::panel_setting_written, L"{1} écrit : port={2}. {3} lit maintenant le pH-mètre sur {2} : {4}.",
     L"{1} written: port={2}. {3} now reads the meter on {2}: {4}."},
    {Say::panel_setting_written_no_reading, L"{1} écrit : port={2}. Mais {3} ne lit pas le pH-mètre sur {2} : {4}.",
     L"{1} written: port={2}. But {3} does not read the meter on {2}: {4}."},
    {Say::panel_use_adapter, L"Utiliser cet a&daptateur, sur toute prise USB", L"Use this &adapter, on any USB socket"},
    {Say::panel_adapter_written,
     L"{1} écrit : adapter={2}. {3} suit maintenant cet adaptateur, sur toute prise USB : il lit le pH-mètre sur {4} : "
     L"{5}.",
     L"{1} written: adapter={2}. {3} now follows this adapter, on any USB socket: it reads the meter on {4}: {5}."},
    {Say::panel_adapter_written_no_reading,
     L"{1} écrit : adapter={2}. Mais {3} ne lit pas le pH-mètre par cet adaptateur : {4}.",
     L"{1} written: adapter={2}. But {3} does not read the meter through this adapter: {4}."},
    {Say::panel_adapter_refused, L"{1} n'est pas écrit : le pilote ne prendrait pas adapter={2}.",
     L"{1} is not written: the driver would not take adapter={2}."},
    {Say::panel_setting_unwritable,
     L"Windows refuse l'écriture dans le dossier {1}. Fermez cette fenêtre, puis faites un clic droit sur "
     L"velpanel.exe et choisissez « Exécuter en tant qu'administrateur ».",
     L"Windows does not allow writing in the folder {1}. Close this window, then right-click velpanel.exe and "
     L"choose \"Run as administrator\"."},
    {Say::panel_setting_write_failed, L"Impossible d'écrire {1} : {2}", L"Cannot write {1}: {2}"},
    {Say::panel_setting_too_large, L"{1} est trop long pour un fichier de réglage : videz-le, puis réessayez.",
     L"{1} is too long for a setting file: empty it, then try again."},
    {Say::panel_misnamed_found,
     L"Il y a un fichier {1} à côté du pilote : Windows a ajouté « {2} » au nom, et le pilote ne le lit pas.",
     L"There is a file {1} beside the driver: Windows added \"{2}\" to its name, and the driver does not read it."},
    {Say::panel_misnamed_rename, L"Re&nommer en {1}", L"Re&name it {1}"},
    {Say::panel_misnamed_renamed, L"{1} renommé en {2} : le pilote le lit maintenant.",
     L"{1} renamed {2}: the driver reads it now."},
    {Say::panel_misnamed_rename_failed, L"Impossible de renommer {1} : {2}", L"Cannot rename {1}: {2}"},
    {Say::panel_csv_filter, L"Mesures CSV (*.csv)", L"CSV readings (*.csv)"},
    {Say::panel_absent_because, L"absent — {1}", L"absent — {1}"},
    {Say::panel_port_held,
     L"Le port {1} est occupé : le logiciel d'acquisition est-il ouvert ? La lecture en direct s'arrête pour lui "
     L"laisser le port. Pour lire ici, fermez-le, puis cliquez sur {2}.",
     L"Port {1} is in use: is the acquisition program open? The live view stops to leave it the port. To read "
     L"here, close it, then click {2}."},
    {Say::panel_channel_not_in_reply,
     L"{1} : la réponse du pH-mètre n'en contient pas là où le pilote le lit. Vérifiez que l'afficheur du pH-mètre "
     L"montre une valeur en {2}.",
     L"{1}: the meter's reply holds none where the driver reads it. Check that the meter's display shows a value "
     L"in {2}."},
    {Say::panel_channel_lost, L"{1} à cette lecture, mais le pH-mètre en a donné à la demande suivante : une réponse "
     L"perdue en route.",
     L"{1} in this reading, but the meter gave one when asked again: a reply lost on the way."},
    {Say::panel_channel_absent_because, L"{1} — {2}", L"{1} — {2}"},

    {Say::install_usage,
     L"Installer pour un programme d'acquisition :\n"
     L"  velread --install PROGRAMME.exe [DOSSIER] [--replace]\n"
     L"lit dans le .exe si le programme est en 32 ou 64 bits, et copie les pilotes de\n"
     L"ces bits (velmor_1.dll, velmor_2.dll, avec velpanel.exe et velread.exe) du zip\n"
     L"velmor décompressé dans DOSSIER (par défaut : celui du programme) : tous ou aucun.\n"
     L"Un velmor_N.ini présent n'est jamais touché ; la même version reste telle quelle ;\n"
     L"un pilote d'une autre version n'est remplacé qu'avec --replace. Puis le velread\n"
     L"installé vérifie chaque pilote installé.\n"
     L"Code de sortie de --install :\n"
     L"   0  installé (ou déjà là)              15  DOSSIER n'est pas un dossier\n"
     L"  10  ce programme n'existe pas          16  une autre version est là, sans --replace\n"
     L"  11  pas un programme Windows           17  un fichier utilisé par un programme ouvert\n"
     L"  12  un programme d'un autre processeur 18  Windows refuse l'écriture (droits)\n"
     L"  13  pas lancé du zip décompressé       19  autre échec d'écriture : rien n'a changé\n"
     L"  14  un fichier manque dans le zip      20  échec, et tout n'a pas pu être remis\n",
     L"Installing for an acquisition program:\n"
     L"  velread --install PROGRAM.exe [FOLDER] [--replace]\n"
     L"reads from the .exe whether the program is 32-bit or 64-bit, and copies the\n"
     L"drivers of that width (velmor_1.dll, velmor_2.dll, with velpanel.exe and\n"
     L"velread.exe) from the unzipped velmor zip into FOLDER (default: the program's\n"
     L"own): all of them or none.  A velmor_N.ini there is never touched; the same\n"
     L"version is left as it is; a driver of another version is replaced only with\n"
     L"--replace.  Then the installed velread checks each installed driver.\n"
     L"Exit status of --install:\n"
     L"   0  installed (or there already)       15  FOLDER is no folder\n"
     L"  10  no such program                    16  another version there, no --replace\n"
     L"  11  not a Windows program              17  a file in use by a running program\n"
     L"  12  a program for another processor    18  Windows refuses writing (rights)\n"
     L"  13  not started from the unzipped zip  19  another write failure: nothing changed\n"
     L"  14  a file missing from the zip        20  failed, and not all could be put back\n"},
    {Say::install_which_program, L"pour quel programme ? par exemple : velread --install C:\\Acq\\acq.exe",
     L"for which program? e.g. velread --install C:\\Acq\\acq.exe"},
    {Say::install_option_alone, L"« {1} » ne va pas avec --install, qui prend PROGRAMME.exe, DOSSIER, --replace et --lang",
     L"'{1}' does not go with --install, which takes PROGRAM.exe, FOLDER, --replace and --lang"},
    {Say::install_one_folder, L"un programme et un dossier au plus : « {1} » est de trop",
     L"one program and one folder at most: '{1}' is one too many"},
    {Say::install_program, L"{1} : un programme {2} bits : les pilotes {2} bits.",
     L"{1}: a {2}-bit program: the {2}-bit drivers."},
    {Say::install_program_any_width,
     L"{1} : un programme .NET pour tout processeur, qui tourne aux bits de Windows, {2} bits ici : les pilotes "
     L"{2} bits.",
     L"{1}: a .NET program for any processor, which runs at the width of Windows, {2}-bit here: the {2}-bit "
     L"drivers."},
    {Say::install_no_program, L"{1} : ce fichier n'existe pas. Donnez le .exe du programme d'acquisition.",
     L"{1}: no such file. Give the acquisition program's .exe."},
    {Say::install_unreadable, L"{1} ne peut pas être lu : {2}.", L"{1} cannot be read: {2}."},
    {Say::install_not_program,
     L"{1} n'est pas un programme Windows. Donnez le .exe du programme d'acquisition (le fichier qui le lance).",
     L"{1} is not a Windows program. Give the acquisition program's .exe (the file that starts it)."},
    {Say::install_truncated,
     L"{1} s'arrête avant la fin de son en-tête : un programme coupé (une copie interrompue ?). Donnez le .exe du "
     L"programme d'acquisition tel qu'il est installé.",
     L"{1} ends before its header does: a program cut short (an interrupted copy?). Give the acquisition "
     L"program's .exe as it is installed."},
    {Say::install_library, L"{1} est une bibliothèque (.dll), pas un programme. Donnez le .exe du programme "
     L"d'acquisition.",
     L"{1} is a library (.dll), not a program. Give the acquisition program's .exe."},
    {Say::install_other_machine,
     L"{1} est un programme pour un autre processeur (machine {2}) : les pilotes velmor existent pour les "
     L"programmes de PC en 32 et en 64 bits seulement.",
     L"{1} is a program for another processor (machine {2}): velmor drivers exist for 32-bit and 64-bit PC "
     L"programs only."},
    {Say::install_no_release,
     L"les pilotes à installer ne sont pas à côté de ce programme : lancez celui du dossier 32-bit ou 64-bit du "
     L"zip velmor décompressé (pas celui de {1}).",
     L"the drivers to install are not beside this program: start the one in the 32-bit or 64-bit folder of the "
     L"unzipped velmor zip (not the one in {1})."},
    {Say::install_release_incomplete,
     L"{1} manque dans le zip velmor décompressé, ou n'est pas un fichier {2} bits : décompressez de nouveau le zip "
     L"entier.",
     L"{1} is missing from the unzipped velmor zip, or is not a {2}-bit file: unzip the whole zip again."},
    {Say::install_no_folder, L"{1} n'est pas un dossier.", L"{1} is not a folder."},
    {Say::install_other_version, L"{1}, version {2}, est dans {3} ; ce zip apporte la version {4}.",
     L"{1}, version {2}, is in {3}; this zip brings version {4}."},
    {Say::install_no_version, L"inconnue", L"unknown"},
    {Say::install_nothing_changed, L"Rien n'a changé.", L"Nothing changed."},
    {Say::install_replace_hint, L"Pour le remplacer, relancez la même commande avec --replace.",
     L"To replace it, run the same command with --replace."},
    {Say::install_replace_question, L"Le remplacer par la version {1} ?", L"Replace it with version {1}?"},
    {Say::install_in_use,
     L"{1} est utilisé par un programme ouvert : fermez le programme d'acquisition, puis installez de nouveau.",
     L"{1} is in use by a running program: close the acquisition program, then install again."},
    {Say::install_needs_rights,
     L"Windows refuse l'écriture dans {1} : installer là demande les droits d'administrateur.",
     L"Windows does not allow writing in {1}: installing there needs administrator rights."},
    {Say::install_rights_hint,
     L"Ouvrez l'invite de commandes en administrateur (clic droit, « Exécuter en tant qu'administrateur ») et "
     L"relancez-y la même commande.",
     L"Open the command prompt as administrator (right-click it, \"Run as administrator\") and run the same "
     L"command there."},
    {Say::install_write_failed, L"Impossible d'écrire {1} : {2}.", L"Cannot write {1}: {2}."},
    {Say::install_not_restored,
     L"Impossible d'écrire {1} : {2} ; et les fichiers déjà remplacés n'ont pas tous pu être remis :",
     L"Cannot write {1}: {2}; and the files replaced before could not all be put back:"},
    {Say::install_backup_kept, L"l'ancien {1} est gardé sous le nom {2} : renommez-le {1} pour revenir en arrière",
     L"the previous {1} is kept as {2}: rename it {1} to go back"},
    {Say::install_left_new, L"{1} est nouveau et n'a pas pu être retiré", L"{1} is new and could not be taken out"},
    {Say::install_done, L"Installé dans {1} (version {2}, {3} bits) :", L"Installed in {1} (version {2}, {3}-bit):"},
    {Say::install_file_copied, L"{1} : copié", L"{1}: copied"},
    {Say::install_file_replaced, L"{1} : la version {2} remplacée", L"{1}: version {2} replaced"},
    {Say::install_file_other_width,
     L"{1} : le fichier {2} bits qui était là, qu'un programme {3} bits ne peut pas charger, remplacé",
     L"{1}: the {2}-bit file there, which a {3}-bit program cannot load, replaced"},
    {Say::install_file_kept, L"{1} : la même version était déjà là, laissée telle quelle",
     L"{1}: the same version was there already, left as it is"},
    {Say::install_setting_kept, L"{1} : le fichier de réglage, laissé tel quel",
     L"{1}: the setting file, left as it is"},
    {Say::install_check, L"Vérification de {1} (velread --check, code {2}) : {3}",
     L"Check of {1} (velread --check, status {2}): {3}"},
    {Say::install_check_not_run, L"{1} n'a pas pu être vérifié : {2}", L"{1} could not be checked: {2}"},
    {Say::install_elevation_declined,
     L"La demande de droits d'administrateur a été refusée : rien n'a changé.",
     L"The request for administrator rights was declined: nothing changed."},
    {Say::install_elevation_failed, L"L'installation avec les droits d'administrateur n'a pas pu démarrer : {1}.",
     L"The install with administrator rights could not start: {1}."},
    {Say::panel_install, L"&Installer pour un programme…", L"&Install for a program…"},
    {Say::install_window_title, L"Installer pour un programme", L"Install for a program"},
    {Say::install_pick_program, L"Choisissez le programme d'acquisition (son fichier .exe)",
     L"Choose the acquisition program (its .exe file)"},
    {Say::install_programs_filter, L"Programmes (*.exe)", L"Programs (*.exe)"},
    {Say::install_folder_question,
     L"{1}\nOù cherche-t-il ses pilotes ? Son propre dossier est choisi : gardez-le, sauf si son manuel en nomme un "
     L"autre.",
     L"{1}\nWhere does it look for its drivers? Its own folder is chosen: keep it, unless its manual names another."},
    {Say::install_replace_them_question, L"Les remplacer par la version {1} ?", L"Replace them with version {1}?"},
    {Say::install_installing, L"Installation pour {1} dans {2}…", L"Installing for {1} in {2}…"},
    {Say::install_asking_rights,
     L"Windows refuse l'écriture dans {1} : la copie seule demande les droits d'administrateur à Windows…",
     L"Windows does not allow writing in {1}: asking Windows for administrator rights for the copy alone…"},
    {Say::install_checking, L"Vérification des pilotes installés dans {1}…", L"Checking the drivers installed in {1}…"},
    {Say::install_done_with_rights, L"Installé dans {1} avec les droits d'administrateur (version {2}, {3} bits).",
     L"Installed in {1} with administrator rights (version {2}, {3}-bit)."},
    {Say::install_with_rights, L"Avec les droits d'administrateur : {1}", L"With administrator rights: {1}"},
};

static_assert(sizeof table / sizeof table[0] == static_cast<int>(Say::count), "one row per sentence");

Language chosen_language = Language::english;

} // namespace

const Saying *sayings() { return table; }

int saying_count() { return static_cast<int>(sizeof table / sizeof table[0]); }

void set_language(Language language) { chosen_language = language; }

Language current_language() { return chosen_language; }

const wchar_t *say(Say id) { return say(id, chosen_language); }

const wchar_t *say(Say id, Language language)
{
    const int at = static_cast<int>(id);
    if (at < 0 || at >= saying_count())
        return L"";
    return language == Language::french ? table[at].french : table[at].english;
}
