/*
 * Defines the built-in Mini-Wiki text, declared extern in the header, that each AppState copies
 * into its wiki_text as the starting content.
 */
#include "app/app_state.hpp"

namespace korvane {

// The view refers to a string literal, so it stays valid for the whole run; AppState builds its
// own std::string from it, so edits to the wiki never change this text.
const std::string_view default_wiki_text =
    "============================================================\n"
    "              KORVANE - MINI WIKI\n"
    "============================================================\n"
    "Fichier info.txt éditable.\n"
    "\n"
    "1. CONFIGURATION INITIALE : Ouvrez \"⚙ Paramètres de Communication\", choisissez le port COM de l'IC-7300 "
    "(115200 bauds) et connectez.\n"
    "2. CONTRÔLE VFO : Molette ou Saisie en MHz, flèches clavier pour fréquence/pas (STEP).\n"
    "3. PTT : Barre d'espace active l'émission si la souris est sur l'app. TX LOCK active le Toggle PTT.\n"
    "4. BASES DE DONNÉES : SQL local + EiBi Space, synchro stations probables automatique à l'heure UTC.\n"
    "5. BACKUPS : Sauvegardes de vos configurations et de vos mémoires complètes au format CSV.\n";

} // namespace korvane
