// The service between the PTP daemon (client) and the plug-in's per-instance
// RPC server.  Field ids belong to the wire contract: setTRQuality's ids
// are 1, 2, 5, 3, 4 in declaration order, and travel in ascending order.
namespace cpp trsubproc

exception thrift_koerr {
  1: i32 code,
  2: string json
}

service trsubproc {
  void adjustTime(1: i64 trNanos, 2: i64 tkNanos) throws (1: thrift_koerr err),
  void setTRQuality(1: byte ptpState, 2: byte clockAccuracy, 5: byte instanceClockAccuracy,
                    3: i16 offsetScaledLogVariance, 4: string reasonMsg)
      throws (1: thrift_koerr err),
  void updateMetaData(1: string jsonMetaData) throws (1: thrift_koerr err),
  string getSelectedTRMetaData() throws (1: thrift_koerr err),
  bool isTrSelectedByZel() throws (1: thrift_koerr err)
}
