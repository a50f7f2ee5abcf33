/*
 * Converts a working copy to dataset text and back by way of a data packet, carrying the command
 * text along in both directions.
 */
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/dataset_text.h"

namespace tarko::packet {

std::string ClientDataSetToText(const ClientDataSet& dataset) {
  return PacketToDatasetText(dataset.data(), dataset.commandText);
}

void TextToClientDataSet(std::string_view text, ClientDataSet& dataset) {
  DatasetTextContent content = DatasetTextToPacket(text);
  dataset.loadFromPacket(content.packet);
  dataset.commandText = std::move(content.commandText);
}

}  // namespace tarko::packet
