# Marks the LV2 plug-in as an equaliser, a dynamics processor and a distortion (harmonic) effect.
file(READ "${TTL}" content)
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin, lv2:EQPlugin, lv2:DynamicsPlugin, lv2:DistortionPlugin ;"
       content "${content}")
file(WRITE "${TTL}" "${content}")
