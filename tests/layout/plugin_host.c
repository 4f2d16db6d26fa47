/* A host in C built against the installed headers with pkg-config: it
 * links libmarlet.so and reads the plug-in's identity. */
#include <marlet/kozeltr.h>
#include <marlet/version.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    char name[15];
    const int version = kozeltr_getAPIVersion();
    printf("%s, interface %d, marlet %s\n", kozeltr_getName(name), version, MARLET_VERSION);
    return strcmp(name, "IEEE 1588-2008") == 0 && version == 2 ? 0 : 1;
}
