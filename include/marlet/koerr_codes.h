/* Status codes shared with the host: negative is an error, positive a
 * warning, 0 success. */
#ifndef MARLET_KOERR_CODES_H
#define MARLET_KOERR_CODES_H

enum {
    koapalerr_memoryFull = -52000,
    koapalerr_invalidParameter = -52005,
    koapalerr_resourceNotFound = -52006,
    koapalerr_osFault = -52008,

    /* Codes the host knows only by number. */
    marleterr_mutexCreateFailed = -52003,
    marleterr_waitTimedOut = -52007,
    marleterr_waitFailed = -52015,
    marleterr_rpcConnectFailed = -52024,
    marleterr_alreadyPresent = -52031
};

#endif
